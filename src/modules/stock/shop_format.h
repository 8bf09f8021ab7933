#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace zivora::shop {

// "1500 HTG": no decimals, no grouping, as cards and messages write money.
QString moneyText(double amount);
// A price as a field shows it for editing: every decimal kept (12.5 stays 12.5,
// 12.0 is written 12), so saving an untouched field stores the same value.
QString exactNumberText(double value);

// A decimal number with a dot, blanks around allowed; nothing otherwise
// (a comma, "1 500", "abc", an empty text).
std::optional<double> readDecimal(const QString& text);
// A whole number, blanks around allowed; nothing otherwise.
std::optional<qint64> readWhole(const QString& text);

// The hint shown under an amount field that holds a decimal comma.
QString commaHint();
bool hasDecimalComma(const QString& text);

// A small error line under a field (hidden until it has something to say).
QLabel* fieldErrorLabel(QWidget* parent, const QString& objectName);
void showFieldError(QLineEdit* field, QLabel* label, const QString& message);

// A field's caption and leading icon, in the look of every form of the shop screens;
// a `suffix` (the unit) stays shown at the field's end, typed in or not.
QLineEdit* filledField(QWidget* parent, const QString& objectName, const QString& placeholder,
                       const QString& icon, const QString& suffix = QString());

// A drop-down under its visible caption, with a leading icon inside it, in the
// look of the filled fields: the caption stays readable once a value is chosen.
struct LabelledChoice {
    QWidget* cell = nullptr;  // caption over the drop-down; what a layout places
    QComboBox* box = nullptr;
    QLabel* caption = nullptr;
};
LabelledChoice labelledChoice(QWidget* parent, const QString& objectName, const QString& caption,
                              const QString& icon);

// The supplier screens' "Fournisseur" and "Type d'achat" drop-downs, empty: each screen
// lists its own purchase types, in its own order.
struct SupplierChoices {
    LabelledChoice supplier;
    LabelledChoice type;
};
SupplierChoices supplierChoices(QWidget* parent);

// Puts `column` in the middle of `row`: as wide as its maximum width allows,
// the rest shared by equal margins.
void addCentredColumn(QBoxLayout* row, QWidget* column);

// Whether the connected user may manage products. A role that cannot be read is
// logged and counts as no right, so the screen offers nothing it would refuse.
QCoro::Task<bool> readManagerRight(QCoro::Task<std::optional<QString>> role);

// A synchronous write as a screen action: runs `work` when awaited. Takes it by
// value so that no coroutine lambda has to keep its captures alive.
QCoro::Task<void> runNow(std::function<void()> work);

}  // namespace zivora::shop
