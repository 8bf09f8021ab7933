#pragma once

#include <QMainWindow>

namespace zivora {

// The ZivoraPos window: title, place and size of the product, the application's
// root as its content.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kX = 10;
    static constexpr int kY = 10;
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    explicit MainWindow(QWidget* content, QWidget* parent = nullptr);

    // Creates the native window without showing it; false when the system refuses.
    bool createNativeWindow();
    // Shows the window once the event loop runs and the content has been laid out
    // and drawn once, so the user never sees an empty frame.
    void showWhenFirstFrameReady();

protected:
    bool event(QEvent* event) override;

private:
    bool m_iconQueued = false;
};

}  // namespace zivora
