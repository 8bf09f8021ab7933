/*
 * Keeps one process-wide dialog pointer, which setCurrent replaces and current returns; it stays
 * null until set.
 */
#include "services/receipt_print_dialog.h"

namespace zivora {

namespace {
ReceiptPrintDialog* g_current = nullptr;
}

ReceiptPrintDialog* ReceiptPrintDialog::current() {
    return g_current;
}

void ReceiptPrintDialog::setCurrent(ReceiptPrintDialog* dialog) {
    g_current = dialog;
}

}  // namespace zivora
