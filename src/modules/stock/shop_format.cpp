/*
 * Formats and reads the amounts of the shop screens and builds their shared form widgets. Money
 * and exact-number text go out one way; readDecimal and readWhole come back the other, giving
 * nothing for any text they refuse, so a caller can show an error through fieldErrorLabel and
 * showFieldError. filledField and labelledChoice build inputs whose unit or icon is a child widget
 * moved on every resize rather than placed by a layout. readManagerRight turns a role read that
 * may throw into a plain yes or no.
 */
#include "modules/stock/shop_format.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/role_permissions.h"

#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/style_sheet.h"
#include "shared_ui/theme.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <charconv>
#include <cmath>

namespace zivora::shop {

QString moneyText(double amount) {
    // Zero decimals round the amount: 1499.6 becomes "1500 HTG".
    return QString::number(amount, 'f', 0) + QStringLiteral(" HTG");
}

QString exactNumberText(double value) {
    // NaN and infinities give an empty text rather than "nan" or "inf".
    if (!std::isfinite(value)) return QString();
    // The shortest text that reads back as the same double, never in exponent form.
    char buffer[400];
    // Fixed format with no precision asks for the shortest round-trip digits: 12.5 gives "12.5",
    // 12.0 gives "12", 1e20 gives twenty-one digits with no exponent; 400 bytes hold the longest
    // fixed form of a finite double.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // Only reached if the buffer were too small; two decimals are then the fallback.
    if (result.ec != std::errc()) return QString::number(value, 'f', 2);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

std::optional<double> readDecimal(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    for (const QChar c : t)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+')) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // A text that overflows a double fails here too, so no infinity reaches a caller.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<qint64> readWhole(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    // A sign is accepted; "12.5", "1 500" and values beyond the qint64 range leave ok false.
    const qint64 v = t.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QString commaHint() {
    return QStringLiteral("Utilisez un point : 12.5");
}

// Lets a caller tell a comma apart from other bad input, so it can show commaHint instead of a
// generic error.
bool hasDecimalComma(const QString& text) {
    return text.contains(u',');
}

QLabel* fieldErrorLabel(QWidget* parent, const QString& objectName) {
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setProperty("tone", QStringLiteral("error"));
    l->setContentsMargins(12, 0, 0, 0);
    l->setFont(Fonts::text(12, 500));
    l->setWordWrap(true);
    l->hide();
    return l;
}

void showFieldError(QLineEdit* field, QLabel* label, const QString& message) {
    if (label) {
        label->setText(message);
        label->setVisible(!message.isEmpty());
    }
    // The field's "error" style property follows the message: an empty message clears both the
    // label and the field's error look. Either pointer may be null.
    if (field) theme::setStyleProperty(field, "error", !message.isEmpty());
}

namespace {
// A field whose unit ("HTG") stays at its right end while the user types, where
// a placeholder would be gone with the first key.
class SuffixedField : public QLineEdit {
public:
    // The suffix is a child label, not in a layout; it lets mouse events through so clicks still
    // place the cursor, and the right text margin of its width plus 8 keeps typed text from
    // running under it.
    SuffixedField(const QString& suffix, QWidget* parent) : QLineEdit(parent) {
        m_suffix = new QLabel(suffix, this);
        m_suffix->setObjectName(QStringLiteral("fieldSuffix"));
        m_suffix->setProperty("tone", QStringLiteral("muted"));
        m_suffix->setFont(Fonts::text(15, 500));
        m_suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_suffix->adjustSize();
        setTextMargins(0, 0, m_suffix->width() + 8, 0);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLineEdit::resizeEvent(event);
        // Recomputed on every resize because no layout places the label: 14 px from the right
        // edge, centred vertically.
        m_suffix->move(width() - m_suffix->width() - 14, (height() - m_suffix->height()) / 2);
    }

private:
    QLabel* m_suffix;
};
}  // namespace

QLineEdit* filledField(QWidget* parent, const QString& objectName, const QString& placeholder,
                       const QString& icon, const QString& suffix) {
    // Only a non-empty suffix builds the suffixed field; otherwise a plain line edit.
    QLineEdit* f = suffix.isEmpty() ? new QLineEdit(parent) : new SuffixedField(suffix, parent);
    f->setObjectName(objectName);
    f->setPlaceholderText(placeholder);
    f->setToolTip(placeholder);
    f->setFont(Fonts::text(15, 500));
    f->setMinimumHeight(46);
    if (!icon.isEmpty())
        f->addAction(Icons::icon(icon, theme::rgb(theme::kTextMuted), 20),
                     QLineEdit::LeadingPosition);
    return f;
}

namespace {
// A drop-down whose icon sits inside its left padding, kept centred as it grows.
class IconChoice : public QComboBox {
public:
    IconChoice(const QString& icon, QWidget* parent) : QComboBox(parent) {
        setProperty("leadingIcon", true);
        m_icon = Icons::label(icon, 20, theme::rgb(theme::kTextMuted), this);
        m_icon->setObjectName(QStringLiteral("choiceIcon"));
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QComboBox::resizeEvent(event);
        // The icon's left edge stays at 12 px and its vertical centre follows the box's height.
        m_icon->move(12, (height() - m_icon->height()) / 2);
    }

private:
    QLabel* m_icon;
};
}  // namespace

LabelledChoice labelledChoice(QWidget* parent, const QString& objectName, const QString& caption,
                              const QString& icon) {
    LabelledChoice made;
    made.cell = new QWidget(parent);
    auto* column = new QVBoxLayout(made.cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    made.caption = new QLabel(caption, made.cell);
    // The caption's object name is derived from the box's: "supplierChoice" gives
    // "supplierChoiceCaption".
    made.caption->setObjectName(objectName + QStringLiteral("Caption"));
    made.caption->setFont(Fonts::text(13, 600));
    made.caption->setProperty("tone", QStringLiteral("caption"));
    column->addWidget(made.caption);
    made.box = new IconChoice(icon, made.cell);
    made.box->setObjectName(objectName);
    made.box->setFont(Fonts::text(15, 500));
    made.box->setMinimumHeight(46);
    made.box->setAccessibleName(caption);
    made.caption->setBuddy(made.box);
    column->addWidget(made.box);
    return made;
}

SupplierChoices supplierChoices(QWidget* parent) {
    return {labelledChoice(parent, QStringLiteral("supplierChoice"), QStringLiteral("Fournisseur"),
                           QStringLiteral("storefront")),
            labelledChoice(parent, QStringLiteral("typeChoice"), QStringLiteral("Type d'achat"),
                           QStringLiteral("shopping_bag"))};
}

void addCentredColumn(QBoxLayout* row, QWidget* column) {
    column->setSizePolicy(QSizePolicy::Expanding, column->sizePolicy().verticalPolicy());
    row->addStretch(1);
    // Stretch 1000 against 1 on each side: the column takes nearly all the width up to its
    // maximum, then the two stretches share what is left equally.
    row->addWidget(column, 1000);
    row->addStretch(1);
}

QCoro::Task<void> runNow(std::function<void()> work) {
    // The coroutine frame holds its own copy of `work`; an exception it throws reaches whoever
    // awaits the task.
    work();
    co_return;
}

QCoro::Task<bool> readManagerRight(QCoro::Task<std::optional<QString>> role) {
    std::optional<QString> read;
    try {
        // A throwing read is logged and leaves `read` empty, and that empty value is what gets
        // checked.
        read = co_await std::move(role);
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "role not read:" << errorText(e);
    }
    co_return canManageProductsRole(read);
}

}  // namespace zivora::shop
