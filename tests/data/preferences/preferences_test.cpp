/*
 * Tests the preference readers in prefs over a PreferenceStore supplied by the test environment.
 * The store keeps typed values by key and tells an absent key apart from an empty value. It
 * persists to a file, which a second store opened on the same path reads back. Each reader trims
 * and checks what is stored and falls back to a default when the value is absent or unusable; the
 * tests list, for each reader, which stored values count as unusable.
 */
#include "data/preferences/preferences.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"

#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zivora {
namespace {

// The readers over the test's own store.
class PreferencesTest : public testing::EnvTest {
protected:
    // The first test relies on this store starting empty.
    PreferenceStore& store() { return env.preferences(); }
};

TEST_F(PreferencesTest, EmptyStoreGivesEveryDefault) {
    EXPECT_FALSE(prefs::isLoggedIn(store()));
    EXPECT_FALSE(prefs::lastSyncAt(store()).has_value());
    EXPECT_EQ(prefs::printModeName(store()), QStringLiteral("auto"));
    EXPECT_FALSE(prefs::networkPrinterHost(store()).has_value());
    EXPECT_EQ(prefs::networkPrinterPort(store()), 9100);
    EXPECT_FALSE(prefs::savedBluetoothAddress(store()).has_value());
    EXPECT_EQ(prefs::savedBluetoothName(store()), QStringLiteral("Imprimante"));
    EXPECT_EQ(prefs::receiptHeaderText(store()), QStringLiteral("Mon entreprise"));
    EXPECT_EQ(prefs::receiptPhoneText(store()), QString());
    EXPECT_EQ(prefs::receiptAddressText(store()), QString());
    EXPECT_EQ(prefs::receiptFooterText(store()), QStringLiteral("Merci pour votre achat."));
    EXPECT_FALSE(prefs::receiptPrintLogoImage(store()));
    EXPECT_FALSE(prefs::receiptAutoCut(store()));
    EXPECT_FALSE(prefs::receiptLogoPath(store()).has_value());
    EXPECT_EQ(prefs::announcementsLastSeenId(store()), 0);
    // Reading never writes a default back.
    EXPECT_FALSE(QFile::exists(store().filePath()) && QFile(store().filePath()).size() > 0);
}

TEST_F(PreferencesTest, ValuesKeepTheirTypeAndAbsentDiffersFromEmpty) {
    // An empty token is still stored as a present key, yet isLoggedIn reads it as logged out; only
    // non-empty text counts.
    store().setString(prefkeys::authToken, QString());
    EXPECT_TRUE(store().contains(prefkeys::authToken));
    EXPECT_EQ(store().getString(prefkeys::authToken), QString());
    EXPECT_FALSE(prefs::isLoggedIn(store()));  // present but empty
    store().setString(prefkeys::authToken, QStringLiteral("t"));
    EXPECT_TRUE(prefs::isLoggedIn(store()));

    store().setString(prefkeys::authCompanyId, QStringLiteral("12"));
    // Getters do not convert between kinds: the text "12" is not an integer, and an integer is not
    // text.
    EXPECT_FALSE(store().getInt(prefkeys::authCompanyId).has_value());  // text is not an integer
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the reopen check below
    // shows that integers keep their full precision.
    store().setInt(prefkeys::authCompanyId, 9007199254740993LL);
    EXPECT_EQ(store().getInt(prefkeys::authCompanyId), 9007199254740993LL);
    EXPECT_FALSE(store().getString(prefkeys::authCompanyId).has_value());

    store().setBool(prefkeys::receiptAutoCut, true);
    EXPECT_EQ(store().getBool(prefkeys::receiptAutoCut), true);
    // An equals sign, a semicolon, a percent sign, brackets and non-ASCII quotes must survive the
    // file round trip unchanged.
    store().setString(prefkeys::receiptHeaderText,
                      QStringLiteral("Ti Boutik = « Chez Marie »; 50% [ok]"));
    store().remove(prefkeys::authToken);
    EXPECT_FALSE(store().contains(prefkeys::authToken));

    // Everything survives a reopen of the file.
    const PreferenceStore reopened(store().filePath());
    EXPECT_EQ(reopened.getInt(prefkeys::authCompanyId), 9007199254740993LL);
    EXPECT_EQ(reopened.getBool(prefkeys::receiptAutoCut), true);
    EXPECT_EQ(reopened.getString(prefkeys::receiptHeaderText),
              QStringLiteral("Ti Boutik = « Chez Marie »; 50% [ok]"));
    EXPECT_FALSE(reopened.contains(prefkeys::authToken));
}

TEST_F(PreferencesTest, PrinterReadersNormaliseStoredValues) {
    struct ModeCase {
        const char* stored;
        const char* reads;
    };
    for (const ModeCase& c :
         {ModeCase{"NETWORK ", "network"}, ModeCase{" Bluetooth", "bluetooth"},
          ModeCase{"auto", "auto"}, ModeCase{"usb", "auto"}, ModeCase{"", "auto"}}) {
        store().setString(prefkeys::thermalPrintMode, QString::fromLatin1(c.stored));
        EXPECT_EQ(prefs::printModeName(store()), QString::fromLatin1(c.reads)) << c.stored;
    }
    struct PortCase {
        qint64 stored;
        int reads;
    };
    for (const PortCase& c : {PortCase{9100, 9100}, PortCase{1, 1}, PortCase{65535, 65535},
                              PortCase{0, 9100}, PortCase{65536, 9100}, PortCase{-5, 9100}}) {
        store().setInt(prefkeys::networkPrinterPort, c.stored);
        EXPECT_EQ(prefs::networkPrinterPort(store()), c.reads) << c.stored;
    }
    // The host is trimmed, and blank text reads as absent.
    store().setString(prefkeys::networkPrinterHost, QStringLiteral("   "));
    EXPECT_FALSE(prefs::networkPrinterHost(store()).has_value());
    store().setString(prefkeys::networkPrinterHost, QStringLiteral(" 192.168.1.50 "));
    EXPECT_EQ(prefs::networkPrinterHost(store()), QStringLiteral("192.168.1.50"));
    // An empty Bluetooth address also reads as absent.
    store().setString(prefkeys::thermalPrinterAddress, QString());
    EXPECT_FALSE(prefs::savedBluetoothAddress(store()).has_value());
}

TEST_F(PreferencesTest, ReceiptHeaderFallsBackToCompanyThenDefaultAndFooterOnlyWhenAbsent) {
    // With no header stored, the trimmed company name serves as the header, and a blank stored
    // header falls back to it too.
    store().setString(prefkeys::authCompanyName, QStringLiteral("  Boutique Espoir "));
    EXPECT_EQ(prefs::receiptHeaderText(store()), QStringLiteral("Boutique Espoir"));
    store().setString(prefkeys::receiptHeaderText, QStringLiteral("   "));
    EXPECT_EQ(prefs::receiptHeaderText(store()), QStringLiteral("Boutique Espoir"));
    // A stored header is trimmed only at its ends, so the inner line break stays.
    store().setString(prefkeys::receiptHeaderText, QStringLiteral(" Ti Machann\nPétion-Ville "));
    EXPECT_EQ(prefs::receiptHeaderText(store()), QStringLiteral("Ti Machann\nPétion-Ville"));

    // An empty footer stays empty; only removing the key brings back the default.
    store().setString(prefkeys::receiptFooterText, QString());
    EXPECT_EQ(prefs::receiptFooterText(store()), QString());
    store().remove(prefkeys::receiptFooterText);
    EXPECT_EQ(prefs::receiptFooterText(store()), QStringLiteral("Merci pour votre achat."));

    // The logo path is trimmed, and blank text reads as absent.
    store().setString(prefkeys::receiptLogoPath, QStringLiteral("  "));
    EXPECT_FALSE(prefs::receiptLogoPath(store()).has_value());
    store().setString(prefkeys::receiptLogoPath, QStringLiteral(" /tmp/logo.png "));
    EXPECT_EQ(prefs::receiptLogoPath(store()), QStringLiteral("/tmp/logo.png"));
}

}  // namespace
}  // namespace zivora
