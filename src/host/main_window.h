#pragma once

#include <QMainWindow>

#include <memory>

namespace zivora {

class PreferenceStore;

// The ZivoraPos window: title, place and size of the product, the application's
// root as its content.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `preferences` keeps the window's last place; null: always the default place.
    explicit MainWindow(QWidget* content, std::unique_ptr<PreferenceStore> preferences = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // Creates the native window without showing it; false when the system refuses.
    bool createNativeWindow();
    // Puts the window where it was last closed, or at the product's place, inside
    // the screen's available area. Call once the native window exists (its frame
    // is known then on Windows).
    void placeOnScreen();
    // Shows the window once the event loop runs and the content has been laid out
    // and drawn once, so the user never sees an empty frame.
    void showWhenFirstFrameReady();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void _savePlace();

    std::unique_ptr<PreferenceStore> m_preferences;
    bool m_iconQueued = false;
};

}  // namespace zivora
