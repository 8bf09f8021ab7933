#pragma once

#include "modules/settings/company_info_backend.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace zivora {

class CircularProgress;

// "Infos entreprise": what the receipt shows about the shop (name, phone,
// address, footer, logo) and the two printing switches. Nothing is stored before
// "Enregistrer", except the copy of a chosen logo.
class CompanyInfoScreen : public QWidget {
    Q_OBJECT
public:
    explicit CompanyInfoScreen(std::shared_ptr<CompanyInfoBackend> backend, bool pushed = false,
                               QWidget* parent = nullptr);
    ~CompanyInfoScreen() override;

    bool isLoading() const { return m_loading; }
    // The stored settings could not be read: the form is not offered.
    bool loadFailed() const { return m_loadFailed; }
    QLabel* loadErrorLabel() const { return m_loadError; }
    QPushButton* retryButton() const { return m_retry; }
    bool isSaving() const { return m_saving; }
    std::optional<QString> logoPath() const { return m_logoPath; }

    // Reached by tests and the screenshot tour.
    QLineEdit* headerField() const { return m_header; }
    QLineEdit* phoneField() const { return m_phone; }
    QPlainTextEdit* addressField() const { return m_address; }
    QPlainTextEdit* footerField() const { return m_footer; }
    QLabel* logoLabel() const { return m_logoLabel; }
    QPushButton* pickLogoButton() const { return m_pick; }
    QToolButton* removeLogoButton() const { return m_removeLogo; }
    QCheckBox* printLogoSwitch() const { return m_printLogo; }
    QCheckBox* autoCutSwitch() const { return m_autoCut; }
    QPushButton* saveButton() const { return m_save; }

    // "Logo: aucun" or "Logo: " + the file name.
    static QString logoText(const std::optional<QString>& path);

    QCoro::Task<void> _load();
    QCoro::Task<void> _pickLogo();
    QCoro::Task<void> _save();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _buildForm(bool pushed);
    QWidget* _buildLogoCard(QWidget* parent);
    QWidget* _buildLoadError();
    void _setLogoPath(std::optional<QString> path);
    void _setSaving(bool saving);

    std::shared_ptr<CompanyInfoBackend> m_backend;
    bool m_loading = true;
    bool m_saving = false;
    bool m_loadFailed = false;
    std::optional<QString> m_logoPath;

    QStackedWidget* m_stack = nullptr;
    QLabel* m_loadError = nullptr;
    QPushButton* m_retry = nullptr;
    QLineEdit* m_header = nullptr;
    QLineEdit* m_phone = nullptr;
    QPlainTextEdit* m_address = nullptr;
    QPlainTextEdit* m_footer = nullptr;
    QLabel* m_logoLabel = nullptr;
    QPushButton* m_pick = nullptr;
    QToolButton* m_removeLogo = nullptr;
    QCheckBox* m_printLogo = nullptr;
    QCheckBox* m_autoCut = nullptr;
    QPushButton* m_save = nullptr;
    CircularProgress* m_saveProgress = nullptr;
};

}  // namespace zivora
