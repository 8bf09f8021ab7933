/*
 * Drives the company-info settings screen over its real preferences-backed backend and checks what
 * the form shows, when a picked logo is copied, and when values reach the stored preferences.
 * Every test using make() gets a screen whose first load has ended, so fields are read only after
 * stored settings filled them. Logo choices come from ImagePicker's queued answers, cleared in
 * SetUp and TearDown so an unused answer cannot leak into the next test. The last test swaps in a
 * backend whose reads fail, to check that a failed load blocks saving until a retry succeeds.
 */
#include "modules/settings/company_info_screen.h"
#include "core/errors.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "data/preferences/preferences.h"
#include "modules/settings/image_picker.h"
#include "shared_ui/message_bar.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zivora {
namespace {

class CompanyInfoScreenTest : public testing::EnvTest {
protected:
    void SetUp() override { ImagePicker::clearAnswers(); }
    void TearDown() override { ImagePicker::clearAnswers(); }
    // Shows the screen at a fixed size and returns it only after isLoading turns false, so callers
    // never race the initial read of the preferences.
    std::unique_ptr<CompanyInfoScreen> make() {
        auto s = std::make_unique<CompanyInfoScreen>(
            std::make_shared<ServiceCompanyInfoBackend>(env.preferences()), true);
        s->resize(800, 1000);
        s->show();
        EXPECT_EVENTUALLY(!s->isLoading());
        return s;
    }
    // A file the user might pick, outside the documents folder.
    QString picture(const QString& name, const QByteArray& bytes) {
        // The pictures folder may not exist yet, and QFile cannot create directories when opening
        // for writing.
        QDir().mkpath(env.path(QStringLiteral("pictures")));
        const QString path = env.path(QStringLiteral("pictures/") + name);
        QFile f(path);
        // A failed open only marks the test failed; the path is still returned, so later checks on
        // the copy also fail.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Where the screen is expected to copy a picked logo: a receipt_assets folder inside the
    // documents folder, not the picked file's own folder.
    QString assets(const QString& name) const {
        return QDir(env.documentsDir()).filePath(QStringLiteral("receipt_assets/") + name);
    }
    static QByteArray contents(const QString& path) {
        QFile f(path);
        // An unreadable or missing file yields an empty array, so a missing copy shows up as a
        // failed comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(CompanyInfoScreenTest, FirstVisitShowsTheDefaults) {
    auto s = make();
    EXPECT_EQ(s->headerField()->text(), QStringLiteral("Mon entreprise"));
    EXPECT_EQ(s->footerField()->toPlainText(), QStringLiteral("Merci pour votre achat."));
    EXPECT_EQ(s->logoLabel()->text(), QStringLiteral("Logo: aucun"));
    EXPECT_TRUE(s->removeLogoButton()->isHidden());
    EXPECT_FALSE(s->printLogoSwitch()->isChecked());
    EXPECT_FALSE(s->autoCutSwitch()->isChecked());
}

// The picked logo.jpg is copied under the fixed name receipt_logo.jpg, keeping the picked file's
// extension.
TEST_F(CompanyInfoScreenTest, LogoPickedReplacedAndRemoved) {
    auto s = make();
    ImagePicker::setNextAnswer(picture(QStringLiteral("logo.jpg"), "first"));
    QTest::mouseClick(s->pickLogoButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(s->logoPath().has_value());
    EXPECT_EQ(*s->logoPath(), assets(QStringLiteral("receipt_logo.jpg")));
    EXPECT_EQ(s->logoLabel()->text(), QStringLiteral("Logo: receipt_logo.jpg"));
    EXPECT_EQ(contents(assets(QStringLiteral("receipt_logo.jpg"))), QByteArray("first"));
    EXPECT_FALSE(s->removeLogoButton()->isHidden());
    EXPECT_EQ(prefs::receiptLogoPath(env.preferences()), std::nullopt);  // stored only on save

    ImagePicker::setNextAnswer(picture(QStringLiteral("other.jpg"), "second"));
    // Calling _pickLogo directly and waiting on it avoids polling; the second pick overwrites the
    // same receipt_logo.jpg rather than adding a new file.
    QCoro::waitFor(s->_pickLogo());
    EXPECT_EQ(contents(assets(QStringLiteral("receipt_logo.jpg"))), QByteArray("second"));
    ImagePicker::setNextAnswer(std::nullopt);  // cancelled: nothing changes
    QCoro::waitFor(s->_pickLogo());
    EXPECT_EQ(*s->logoPath(), assets(QStringLiteral("receipt_logo.jpg")));

    QCoro::waitFor(s->_save());
    EXPECT_EQ(prefs::receiptLogoPath(env.preferences()),
              assets(QStringLiteral("receipt_logo.jpg")));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Informations entreprise enregistrées."));

    // Removing only clears the form; the stored path below is still the old one until the next
    // save.
    QTest::mouseClick(s->removeLogoButton(), Qt::LeftButton);
    EXPECT_EQ(s->logoLabel()->text(), QStringLiteral("Logo: aucun"));
    EXPECT_TRUE(s->removeLogoButton()->isHidden());
    EXPECT_EQ(prefs::receiptLogoPath(env.preferences()),
              assets(QStringLiteral("receipt_logo.jpg")));
    QCoro::waitFor(s->_save());
    EXPECT_EQ(prefs::receiptLogoPath(env.preferences()), std::nullopt);
    EXPECT_TRUE(QFile::exists(assets(QStringLiteral("receipt_logo.jpg"))));  // the copy stays
}

TEST_F(CompanyInfoScreenTest, LogoWithoutExtensionBecomesPngAndMissingFilesAreReported) {
    auto s = make();
    // A picked file named scan has no extension, so its copy is named receipt_logo.png.
    ImagePicker::setNextAnswer(picture(QStringLiteral("scan"), "raw"));
    QCoro::waitFor(s->_pickLogo());
    EXPECT_EQ(s->logoLabel()->text(), QStringLiteral("Logo: receipt_logo.png"));

    // The nowhere folder is never created, so the copy fails and the error goes to the message bar
    // with a fixed prefix.
    ImagePicker::setNextAnswer(env.path(QStringLiteral("nowhere/gone.png")));
    QCoro::waitFor(s->_pickLogo());
    // Only the prefix is compared, since the rest is the underlying error text; the streamed text
    // shows the real message when the check fails.
    EXPECT_TRUE(MessageBar::lastText().startsWith(
        QStringLiteral("Impossible de choisir l'image: Exception: ")))
        << MessageBar::lastText().toStdString();
    // The failed pick leaves the earlier logo in place.
    EXPECT_EQ(s->logoLabel()->text(), QStringLiteral("Logo: receipt_logo.png"));
}

TEST_F(CompanyInfoScreenTest, SavedValuesComeBackOnTheNextVisit) {
    {
        // The inner scope destroys this screen before the second visit, so the values checked
        // below can only come from the preferences.
        auto s = make();
        // The surrounding spaces are trimmed when saving, as the second visit shows.
        s->headerField()->setText(QStringLiteral("  Boutik Jacmel  "));
        s->phoneField()->setText(QStringLiteral("+509 12 34 56 78"));
        s->addressField()->setPlainText(QStringLiteral("Rue du Commerce\nJacmel"));
        // An emptied footer is stored as empty and does not fall back to the default text on the
        // next visit.
        s->footerField()->setPlainText(QString());
        QTest::mouseClick(s->printLogoSwitch(), Qt::LeftButton);
        QTest::mouseClick(s->autoCutSwitch(), Qt::LeftButton);
        QTest::mouseClick(s->saveButton(), Qt::LeftButton);
        // Once saving ends, the button must be enabled again with its normal label.
        EXPECT_EVENTUALLY(!s->isSaving());
        EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Informations entreprise enregistrées."));
        EXPECT_TRUE(s->saveButton()->isEnabled());
        EXPECT_EQ(s->saveButton()->text(), QStringLiteral("Enregistrer"));
    }
    auto again = make();
    EXPECT_EQ(again->headerField()->text(), QStringLiteral("Boutik Jacmel"));
    EXPECT_EQ(again->phoneField()->text(), QStringLiteral("+509 12 34 56 78"));
    EXPECT_EQ(again->addressField()->toPlainText(), QStringLiteral("Rue du Commerce\nJacmel"));
    EXPECT_EQ(again->footerField()->toPlainText(), QString());
    EXPECT_TRUE(again->printLogoSwitch()->isChecked());
    EXPECT_TRUE(again->autoCutSwitch()->isChecked());
}

// Stored settings that exist but cannot be read, until the test says otherwise.
class UnreadableSettings : public CompanyInfoBackend {
public:
    // Wraps a real backend over the same preferences, so after a retry the screen reads what the
    // test stored.
    explicit UnreadableSettings(PreferenceStore& preferences) : m_real(preferences) {}
    bool unreadable = true;
    int saves = 0;
    // While unreadable is set, every read throws, so the screen's load fails; otherwise the real
    // backend answers.
    QCoro::Task<ReceiptPrintSettings> getReceiptSettings() override {
        if (unreadable) throw AppException(QStringLiteral("Fichier illisible."));
        co_return co_await m_real.getReceiptSettings();
    }
    QCoro::Task<void> saveReceiptSettings(ReceiptPrintSettings values) override {
        // Counted before delegating, so the test can prove the screen never reached the backend.
        ++saves;
        co_await m_real.saveReceiptSettings(std::move(values));
    }
    QString logoFolder() override { return m_real.logoFolder(); }

private:
    ServiceCompanyInfoBackend m_real;
};

TEST_F(CompanyInfoScreenTest, UnreadableSettingsAreNotOverwrittenWithAnEmptyForm) {
    // A stored header that the retry must bring back, proving the second load read real data.
    env.preferences().setString(prefkeys::receiptHeaderText, QStringLiteral("Boutik"));
    auto backend = std::make_shared<UnreadableSettings>(env.preferences());
    CompanyInfoScreen s(backend, true);
    s.resize(800, 1000);
    s.show();
    ASSERT_EVENTUALLY(!s.isLoading());
    EXPECT_TRUE(s.loadFailed());
    EXPECT_TRUE(s.loadErrorLabel()->isVisible());
    EXPECT_EQ(
        s.loadErrorLabel()->text(),
        QStringLiteral(
            "Impossible de lire les informations enregistrées: Exception: Fichier illisible."));
    // While the load has failed the save button stays hidden.
    EXPECT_FALSE(s.saveButton()->isVisible());
    // _save is called directly, past the hidden button; saves staying at zero shows the screen
    // itself refuses to write over settings it could not read.
    QCoro::waitFor(s._save());
    EXPECT_EQ(backend->saves, 0);

    backend->unreadable = false;
    // Clearing unreadable first lets the retry's load succeed and bring back the form and the save
    // button.
    QTest::mouseClick(s.retryButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(!s.isLoading() && !s.loadFailed());
    EXPECT_TRUE(s.saveButton()->isVisible());
    EXPECT_EQ(s.headerField()->text(), QStringLiteral("Boutik"));
}

}  // namespace
}  // namespace zivora
