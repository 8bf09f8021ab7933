/*
 * Lays out the 80 mm sale receipt on any paint device in one routine that measures and, when given
 * a painter, also draws. layOut moves a Cursor down the page from the top margin: logo, header,
 * contact lines, date, sale and payment details, item lines between dividers, total, footer and
 * brand line. heightPoints runs that routine without a painter and paint runs it with one, so the
 * measured height and the painted page come from the same steps. The logo is read once, in the
 * constructor.
 */
#include "services/desktop_receipt_layout.h"

#include "data/models/sale_payment.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPaintDevice>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace zivora {

namespace {

// All sizes here are in points. Cursor converts them with the device's vertical DPI.
constexpr double marginX = 10;
constexpr double marginY = 12;
constexpr double dividerThickness = 0.6;
constexpr double logoBox = 72;
const QColor ink(Qt::black);
const QColor brandGrey(0x75, 0x75, 0x75);

// Splits a multi-line setting, trims each line and drops the blank ones: "  A\n\nB " gives A and
// B.
QStringList linesOf(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        if (!line.isEmpty()) out << line;
    }
    return out;
}

QString trimmedOrEmpty(const std::optional<QString>& value) {
    return value ? value->trimmed() : QString();
}

// If the logo is disabled, the path is empty, the file is missing or unreadable, or the bytes are
// no image, the result is a null QImage. layOut then leaves the logo out instead of failing.
QImage loadLogo(const ReceiptPrintSettings& settings) {
    if (!settings.printLogoImage) return {};
    const QString path = trimmedOrEmpty(settings.logoPath);
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
    QImage image;
    if (!image.loadFromData(file.readAll()) || image.isNull()) return {};
    return image;
}

// Walks down the page in device units; paints only when given a painter.
class Cursor {
public:
    // m_unit converts points to device units. At 1200 dpi it is 1200/72, about 16.67, so the
    // 10-point side margin becomes about 167 units.
    Cursor(QPainter* painter, QPaintDevice& device)
        : m_painter(painter),
          m_device(device),
          m_unit(device.logicalDpiY() / 72.0),
          m_left(marginX * m_unit),
          m_width((DesktopReceiptLayout::pageWidthPoints - 2 * marginX) * m_unit),
          m_y(marginY * m_unit) {}

    void space(double points) { m_y += points * m_unit; }

    // Wraps at spaces, and inside a word too long for a line, so nothing runs off
    // the page; one layout serves measuring and painting.
    void text(const QString& s, double size, bool bold, Qt::Alignment align = Qt::AlignLeft,
              const QColor& color = ink) {
        // The layout is built on the device, so line heights use that device's font metrics.
        QTextLayout layout(s, font(size, bold), &m_device);
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        double height = 0;
        layout.beginLayout();
        // Every line gets the full text width and sits below the previous one, so a wrapped
        // product name pushes everything after it down.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(m_width);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        // When only measuring, nothing is drawn, but m_y still advances by the same height.
        if (m_painter) {
            m_painter->setPen(color);
            layout.draw(m_painter, QPointF(m_left, m_y));
        }
        m_y += height;
    }

    // One line with a text at each end.
    void row(const QString& left, const QFont& leftFont, const QString& right,
             const QFont& rightFont) {
        // The row takes the taller of the two fonts' heights. Both texts share one rectangle, one
        // aligned left and one aligned right.
        const double height = std::max(QFontMetricsF(leftFont, &m_device).height(),
                                       QFontMetricsF(rightFont, &m_device).height());
        if (m_painter) {
            const QRectF line(m_left, m_y, m_width, height);
            m_painter->setPen(ink);
            m_painter->setFont(leftFont);
            m_painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, left);
            m_painter->setFont(rightFont);
            m_painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, right);
        }
        m_y += height;
    }

    void divider() {
        const double height = dividerThickness * m_unit;
        if (m_painter) m_painter->fillRect(QRectF(m_left, m_y, m_width, height), ink);
        m_y += height;
    }

    // The logo fitted, centred, in a square box.
    void image(const QImage& img, double boxPoints) {
        const double box = boxPoints * m_unit;
        if (m_painter) {
            // Scaling keeps the aspect ratio. A 400×200 image in a 72-unit box scales by min(0.18,
            // 0.36) = 0.18 to 72×36 and sits 18 units below the box top. The cursor still advances
            // by the whole box.
            const double scale = std::min(box / img.width(), box / img.height());
            const QSizeF size(img.width() * scale, img.height() * scale);
            const QRectF target(m_left + (m_width - size.width()) / 2,
                                m_y + (box - size.height()) / 2, size.width(), size.height());
            m_painter->setRenderHint(QPainter::SmoothPixmapTransform);
            m_painter->drawImage(target, img);
        }
        m_y += box;
    }

    QFont font(double size, bool bold) const {
        QFont f;
        f.setPointSizeF(size);
        f.setBold(bold);
        return f;
    }

    // Converts back to points and adds a bottom margin equal to the top one.
    double heightPoints() const { return m_y / m_unit + marginY; }

private:
    QPainter* m_painter;
    QPaintDevice& m_device;
    double m_unit;  // device units per point
    double m_left;
    double m_width;
    double m_y;
};

}  // namespace

DesktopReceiptLayout::DesktopReceiptLayout(EscPosReceiptData receipt, ReceiptPrintSettings settings,
                                           QDateTime at)
    : m_receipt(std::move(receipt)),
      m_settings(std::move(settings)),
      m_at(std::move(at)),
      m_logo(loadLogo(m_settings)) {}

QString DesktopReceiptLayout::formatCurrency(double amount) {
    // A fixed locale keeps the comma grouping on every system. 1500.6 rounds to 1501 and gives
    // "HTG 1,501", and -2.4 rounds to -2 and gives "-HTG 2".
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const qint64 whole = std::llround(amount);
    const QString digits = locale.toString(whole < 0 ? -whole : whole);
    return (whole < 0 ? QStringLiteral("-HTG ") : QStringLiteral("HTG ")) + digits;
}

double DesktopReceiptLayout::heightPoints(QPaintDevice& device) const {
    // A null painter makes layOut measure only.
    return layOut(nullptr, device);
}

double DesktopReceiptLayout::paint(QPainter& painter) const {
    // Paints on the painter's own device, so the metrics are those of the device that was
    // measured.
    return layOut(&painter, *painter.device());
}

double DesktopReceiptLayout::layOut(QPainter* painter, QPaintDevice& device) const {
    Cursor c(painter, device);
    const auto& r = m_receipt;
    const auto& s = m_settings;

    // A null logo takes no space at all, including the gap after it.
    if (!m_logo.isNull()) {
        c.image(m_logo, logoBox);
        c.space(8);
    }
    for (const QString& line : linesOf(s.headerText)) c.text(line, 12, true, Qt::AlignHCenter);
    const QString phone = s.phoneText.trimmed();
    if (!phone.isEmpty()) c.text(phone, 9, false, Qt::AlignHCenter);
    for (const QString& line : linesOf(s.addressText)) c.text(line, 9, false, Qt::AlignHCenter);
    c.space(8);
    c.text(m_at.toString(QStringLiteral("dd/MM/yyyy HH:mm")), 9, false, Qt::AlignHCenter);
    c.space(6);

    c.text(QStringLiteral("Vente : ") + r.saleLabel, 10, false);
    const QString client = trimmedOrEmpty(r.clientName);
    if (!client.isEmpty()) c.text(QStringLiteral("Client : ") + client, 10, false);
    // When split payments exist they replace the single method and reference lines.
    if (!r.payments.isEmpty()) {
        c.text(QStringLiteral("Paiements :"), 10, false);
        for (const SalePaymentSplit& split : r.payments) {
            QString line = SalePaymentMethods::labelOf(split.method) + QStringLiteral(" : ") +
                           formatCurrency(split.amount);
            const QString ref = trimmedOrEmpty(split.paymentReference);
            if (!ref.isEmpty()) line += QStringLiteral(" · Réf. ") + ref;
            c.text(line, 10, false);
        }
    } else {
        const QString label = SalePaymentMethods::labelOf(r.paymentMethod);
        if (!label.trimmed().isEmpty()) c.text(QStringLiteral("Payé par : ") + label, 10, false);
        const QString ref = trimmedOrEmpty(r.paymentReference);
        if (!ref.isEmpty()) c.text(QStringLiteral("Réf. : ") + ref, 10, false);
    }
    // The amount received shows only when positive. Change due shows even when it is zero.
    if (r.amountReceived && *r.amountReceived > 0) {
        c.text(QStringLiteral("Reçu : ") + formatCurrency(*r.amountReceived), 10, false);
    }
    if (r.changeDue && *r.changeDue >= 0) {
        c.text(QStringLiteral("À rendre : ") + formatCurrency(*r.changeDue), 10, true);
    }
    c.space(6);
    c.divider();

    const QFont plain10 = c.font(10, false);
    const QFont bold10 = c.font(10, true);
    // Each item takes a bold name, which may wrap, then a row with the quantity on the left and
    // the line total on the right.
    for (const SaleReceiptLine& item : r.lines) {
        c.text(item.productName, 10, true);
        c.space(2);
        c.row(QStringLiteral("Qté : ") + QString::number(item.quantity), plain10,
              formatCurrency(item.lineTotal), bold10);
        c.space(6);
    }
    c.divider();
    const QFont bold12 = c.font(12, true);
    c.row(QStringLiteral("TOTAL"), bold12, formatCurrency(r.total), bold12);
    c.space(10);

    for (const QString& line : linesOf(s.footerText)) c.text(line, 9, false, Qt::AlignHCenter);
    c.space(8);
    c.text(QStringLiteral("ZivoraPoS"), 8, false, Qt::AlignHCenter, brandGrey);
    // The returned height includes the top and bottom margins, so a page this tall holds
    // everything painted.
    return c.heightPoints();
}

}  // namespace zivora
