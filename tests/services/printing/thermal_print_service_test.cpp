/*
 * Tests how ThermalPrintService reads and saves receipt settings through the preference store, and
 * how it behaves for Bluetooth printing on a desktop. Reading fills defaults when nothing is
 * stored and falls back to the trimmed company name when the header is blank. A footer that was
 * saved empty stays empty. Saving trims every text and removes the logo key when the path is
 * blank. Printing refuses with a fixed UnsupportedOperation message, while cancelling and
 * disconnecting complete quietly. The saved device is built from the stored address and name, with
 * a default name when none is stored.
 */
#include "services/thermal_print_service.h"

#include "core/errors.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace zivora {
namespace {

class ThermalPrintServiceTest : public testing::EnvTest {
protected:
    ThermalPrintService service{env.preferences()};
    PreferenceStore& store() { return env.preferences(); }
    // Each call reads the store again, so every read shows what was saved before it.
    ReceiptPrintSettings read() { return testing::waitTask(service.getReceiptSettings()); }
};

TEST_F(ThermalPrintServiceTest, DefaultsWithNothingStored) {
    const auto s = read();
    // With nothing stored, header and footer take French defaults, phone and address are empty,
    // and both flags are off.
    EXPECT_EQ(s.headerText, QStringLiteral("Mon entreprise"));
    EXPECT_EQ(s.footerText, QStringLiteral("Merci pour votre achat."));
    EXPECT_EQ(s.phoneText, QString());
    EXPECT_EQ(s.addressText, QString());
    EXPECT_FALSE(s.logoPath.has_value());
    EXPECT_FALSE(s.printLogoImage);
    EXPECT_FALSE(s.autoCut);
}

TEST_F(ThermalPrintServiceTest, HeaderFallsBackToCompanyNameAndSavedEmptyFooterStaysEmpty) {
    // The header is blank, so the company name is used, with its surrounding spaces trimmed.
    store().setString(prefkeys::authCompanyName, QStringLiteral("  Dépôt Saint-Marc "));
    store().setString(prefkeys::receiptHeaderText, QStringLiteral("   "));
    // A footer stored as empty is kept empty rather than replaced by the default footer.
    store().setString(prefkeys::receiptFooterText, QString());
    // A logo path of only spaces reads back as no path.
    store().setString(prefkeys::receiptLogoPath, QStringLiteral("  "));
    const auto s = read();
    EXPECT_EQ(s.headerText, QStringLiteral("Dépôt Saint-Marc"));
    EXPECT_EQ(s.footerText, QString());
    EXPECT_FALSE(s.logoPath.has_value());
}

TEST_F(ThermalPrintServiceTest, SaveTrimsTextsAndRemovesABlankLogoPath) {
    // Only the ends of each text are trimmed; the newline inside the header is kept.
    testing::waitTask(service.saveReceiptSettings(ReceiptPrintSettings{
        .logoPath = QStringLiteral(" /tmp/logo.png "),
        .printLogoImage = true,
        .autoCut = true,
        .headerText = QStringLiteral("  Chez Marie\nDelmas 33  "),
        .phoneText = QStringLiteral(" 3700-0000 "),
        .addressText = QStringLiteral(" Rue 1 "),
        .footerText = QStringLiteral("  Au revoir  "),
    }));
    auto s = read();
    EXPECT_EQ(s.headerText, QStringLiteral("Chez Marie\nDelmas 33"));
    EXPECT_EQ(s.phoneText, QStringLiteral("3700-0000"));
    EXPECT_EQ(s.addressText, QStringLiteral("Rue 1"));
    EXPECT_EQ(s.footerText, QStringLiteral("Au revoir"));
    EXPECT_EQ(s.logoPath, QStringLiteral("/tmp/logo.png"));
    EXPECT_TRUE(s.printLogoImage);
    EXPECT_TRUE(s.autoCut);

    // The other fields keep their defaults, so the header is saved empty and reads back as the
    // default header; the blank logo path removes the stored key.
    testing::waitTask(service.saveReceiptSettings(ReceiptPrintSettings{
        .logoPath = QStringLiteral("   "), .footerText = QStringLiteral("   ")}));
    EXPECT_FALSE(store().contains(prefkeys::receiptLogoPath));
    s = read();
    EXPECT_EQ(s.footerText, QString());  // stored empty, not the default
    EXPECT_EQ(s.headerText, QStringLiteral("Mon entreprise"));
}

TEST_F(ThermalPrintServiceTest, BluetoothPrintingRefusesOnDesktop) {
    try {
        // The refusal does not depend on the receipt, so an empty one is enough.
        testing::waitTask(service.printSaleReceipt(EscPosReceiptData{}));
        FAIL() << "printing should refuse";
    } catch (const UnsupportedOperation& e) {
        // The whole text is compared, including the "Unsupported operation: " prefix the exception
        // adds.
        EXPECT_EQ(e.text(), QStringLiteral(
                                "Unsupported operation: Impression thermique Bluetooth disponible "
                                "sur Android uniquement. Sur ordinateur, utilisez l’impression PDF "
                                "(dialogue système) après une vente."));
    }
    // Cancelling and disconnecting never fail.
    testing::waitTask(service.cancelOngoingPrint());
    testing::waitTask(service.disconnectSilently());
}

TEST_F(ThermalPrintServiceTest, SavedDevice) {
    EXPECT_FALSE(testing::waitTask(service.getSavedDevice()).has_value());
    // An empty stored address is treated like no address.
    store().setString(prefkeys::thermalPrinterAddress, QString());
    EXPECT_FALSE(testing::waitTask(service.getSavedDevice()).has_value());
    store().setString(prefkeys::thermalPrinterAddress, QStringLiteral("00:11:22:33:44:55"));
    auto device = testing::waitTask(service.getSavedDevice());
    ASSERT_TRUE(device.has_value());
    // With no stored name, the device is named "Imprimante".
    EXPECT_EQ(device->name, QStringLiteral("Imprimante"));
    EXPECT_EQ(device->address, QStringLiteral("00:11:22:33:44:55"));
    store().setString(prefkeys::thermalPrinterName, QStringLiteral("PT-210"));
    EXPECT_EQ(testing::waitTask(service.getSavedDevice())->name, QStringLiteral("PT-210"));
}

}  // namespace
}  // namespace zivora
