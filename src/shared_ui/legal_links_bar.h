#pragma once

#include <QUrl>
#include <QWidget>

namespace zivora {

// Links to the legal pages of the product's web site, centred and wrapping.
class LegalLinksBar : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPrivacyPath = "/politique-de-confidentialite";
    static constexpr const char* kTermsPath = "/conditions-d-utilisation";
    static constexpr const char* kDataDeletionPath = "/demande-suppression-donnees";

    explicit LegalLinksBar(bool showDataDeletion, QWidget* parent = nullptr);

    // The full address of a legal page under the web site address.
    static QUrl pageUrl(const QString& path);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    // Opens the page in the browser; a failure is not shown to the user.
    void _open(const QString& path);
};

}  // namespace zivora
