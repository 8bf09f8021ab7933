/*
 * Defines the fields each import kind knows, the French wording of counts and summaries, header
 * matching and the reading of typed numbers. fields() builds each kind's table once, with its
 * headers already passed through normalisedHeader. matchColumns can therefore compare them
 * directly with the file's normalised headers, and choiceProblem then checks the resulting or
 * edited ColumnChoice. counted, checkSummary and doneSummary all go through agreed() for singular
 * or plural. readNumber turns typed text into a value and flags "1,500"-style text as ambiguous
 * rather than guessing.
 */
#include "modules/import/import_rules.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace zivora {

namespace {

// Normalises every field header so lookups compare like with like: "prix_achat" becomes "prix
// achat" and "désignation" becomes "designation".
std::vector<ImportField> normalised(std::vector<ImportField> fields) {
    for (ImportField& f : fields)
        for (QString& h : f.headers) h = ImportRules::normalisedHeader(h);
    return fields;
}

// Plain, no-break and narrow no-break spaces are all accepted as thousand separators by
// readNumber.
bool isSpace(QChar c) {
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

// Digits grouped in threes by `sep` ("1 500 000"): the digits, or nothing.
std::optional<QString> ungroup(const QString& text, QChar sep) {
    // Text without `sep` comes back unchanged. The first group must have one to three characters
    // and each later group exactly three, so "1 500 000" gives "1500000" and "15 00" gives
    // nothing. Digits are checked later by allDigits.
    const QStringList groups = text.split(sep);
    if (groups.size() < 2) return text;
    if (groups.front().isEmpty() || groups.front().size() > 3) return std::nullopt;
    for (qsizetype i = 1; i < groups.size(); ++i)
        if (groups[i].size() != 3) return std::nullopt;
    return groups.join(QString());
}

bool allDigits(const QString& s) {
    // An empty string is not all digits, so readNumber refuses an empty whole part that is left
    // after ungrouping.
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

const std::vector<ImportField>& ImportRules::fields(ImportKind kind) {
    // Both tables are function-local statics, so they are built and normalised on the first call
    // only.
    static const std::vector<ImportField> products = normalised({
        {QStringLiteral("Nom"),
         QStringLiteral("nom"),
         true,
         {QStringLiteral("nom"), QStringLiteral("nom du produit"), QStringLiteral("nom produit"),
          QStringLiteral("produit"), QStringLiteral("désignation"), QStringLiteral("article"),
          QStringLiteral("libellé")}},
        {QStringLiteral("Prix achat"),
         QStringLiteral("prix d'achat"),
         true,
         {QStringLiteral("prix achat"), QStringLiteral("prix d'achat"),
          QStringLiteral("prix_achat"), QStringLiteral("coût"), QStringLiteral("coût d'achat"),
          QStringLiteral("prix de revient")}},
        {QStringLiteral("Prix vente"),
         QStringLiteral("prix de vente"),
         true,
         {QStringLiteral("prix vente"), QStringLiteral("prix de vente"),
          QStringLiteral("prix_vente"), QStringLiteral("prix vente unitaire"),
          QStringLiteral("prix unitaire"), QStringLiteral("prix")}},
        {QStringLiteral("Quantité"),
         QStringLiteral("quantité"),
         false,
         {QStringLiteral("quantité"), QStringLiteral("quantite_stock"), QStringLiteral("stock"),
          QStringLiteral("quantité en stock"), QStringLiteral("qté"), QStringLiteral("qte stock")}},
        {QStringLiteral("Unité"),
         QStringLiteral("unité"),
         false,
         {QStringLiteral("unité"), QStringLiteral("unité de mesure")}},
        {QStringLiteral("Prix par 3"),
         QStringLiteral("prix par 3"),
         false,
         {QStringLiteral("prix par 3"), QStringLiteral("prix_par_3"),
          QStringLiteral("prix pour 3")}},
        {QStringLiteral("Prix par douzaine"),
         QStringLiteral("prix par douzaine"),
         false,
         {QStringLiteral("prix par douzaine"), QStringLiteral("prix par 12"),
          QStringLiteral("prix_par_12"), QStringLiteral("prix douzaine"),
          QStringLiteral("prix pour 12")}},
        {QStringLiteral("Code-barres"),
         QStringLiteral("code-barres"),
         false,
         {QStringLiteral("code-barres"), QStringLiteral("code barre"), QStringLiteral("code_barre"),
          QStringLiteral("codes-barres"), QStringLiteral("code ean"), QStringLiteral("ean"),
          QStringLiteral("ean13"), QStringLiteral("upc")}},
    });
    static const std::vector<ImportField> clients = normalised({
        {QStringLiteral("Nom"),
         QStringLiteral("nom"),
         true,
         {QStringLiteral("nom"), QStringLiteral("nom client"), QStringLiteral("nom du client"),
          QStringLiteral("client"), QStringLiteral("nom complet")}},
        {QStringLiteral("Téléphone"),
         QStringLiteral("téléphone"),
         true,
         {QStringLiteral("téléphone"), QStringLiteral("tel"), QStringLiteral("tél"),
          QStringLiteral("numéro"), QStringLiteral("numéro de téléphone"), QStringLiteral("phone"),
          QStringLiteral("portable"), QStringLiteral("cellulaire")}},
        {QStringLiteral("Plafond de crédit"),
         QStringLiteral("plafond de crédit"),
         false,
         {QStringLiteral("plafond de crédit"), QStringLiteral("plafond crédit"),
          QStringLiteral("plafond_credit"), QStringLiteral("plafond"),
          QStringLiteral("limite de crédit")}},
    });
    // Any kind other than products gets the client table.
    return kind == ImportKind::products ? products : clients;
}

QString ImportRules::sheetName(ImportKind kind) {
    return kind == ImportKind::products ? QStringLiteral("Produits") : QStringLiteral("Clients");
}

QString ImportRules::noun(ImportKind kind) {
    return kind == ImportKind::products ? QStringLiteral("produits") : QStringLiteral("clients");
}

namespace {

QString number(qint64 n) {
    return QLocale(QLocale::French).toString(n);
}

// `n` with the singular or the plural form, as French agrees them.
QString agreed(qint64 n, const QString& singular, const QString& plural) {
    // Only values beyond ±1 take the plural: agreed(0, …) gives "0 produit" and agreed(2, …) gives
    // "2 produits".
    return number(n) + u' ' + (n > 1 || n < -1 ? plural : singular);
}

}  // namespace

QString ImportRules::counted(ImportKind kind, qint64 n) {
    // Both nouns are masculine: the adjectives below agree with either.
    return kind == ImportKind::products
               ? agreed(n, QStringLiteral("produit"), QStringLiteral("produits"))
               : agreed(n, QStringLiteral("client"), QStringLiteral("clients"));
}

QString ImportRules::checkSummary(ImportKind kind, qint64 rows, qint64 created, qint64 updated,
                                  qint64 unchanged, qint64 refused) {
    const QString one =
        kind == ImportKind::products ? QStringLiteral("produit") : QStringLiteral("client");
    // The plural is the singular plus "s", which holds for both nouns.
    const QString many = one + u's';
    QStringList parts;
    parts.append(
        agreed(created, QStringLiteral("nouveau ") + one, QStringLiteral("nouveaux ") + many));
    // "mis à jour" keeps the same form in the masculine singular and plural, so only the counted
    // noun agrees.
    parts.append(counted(kind, updated) + QStringLiteral(" mis à jour"));
    // Created, updated and refused always appear, even at 0; the unchanged part appears only when
    // positive.
    if (unchanged > 0)
        parts.append(agreed(unchanged, one + QStringLiteral(" inchangé"),
                            many + QStringLiteral(" inchangés")));
    parts.append(
        agreed(refused, QStringLiteral("ligne refusée"), QStringLiteral("lignes refusées")));
    // For example rows 12, created 1, updated 2, unchanged 0, refused 2 gives "12 lignes vérifiées
    // : 1 nouveau produit, 2 produits mis à jour, 2 lignes refusées."
    return agreed(rows, QStringLiteral("ligne vérifiée"), QStringLiteral("lignes vérifiées")) +
           QStringLiteral(" : ") + parts.join(QStringLiteral(", ")) + u'.';
}

QString ImportRules::doneSummary(ImportKind kind, qint64 created, qint64 updated) {
    const QString one =
        kind == ImportKind::products ? QStringLiteral("produit") : QStringLiteral("client");
    return QStringLiteral("Importation terminée : ") +
           agreed(created, QStringLiteral("nouveau ") + one,
                  QStringLiteral("nouveaux ") + one + u's') +
           QStringLiteral(", ") + counted(kind, updated) + QStringLiteral(" mis à jour.");
}

QString ImportRules::normalisedHeader(const QString& header) {
    // Removes each parenthesised group up to its first closing parenthesis, with no nesting: "Prix
    // (HTG)" becomes "Prix ".
    static const QRegularExpression parentheses(QStringLiteral("\\([^)]*\\)"));
    QString text = header;
    text.remove(parentheses);
    // Form D splits an accented letter into its base letter and a combining mark; skipping the
    // non-spacing marks drops the accents, so "é" becomes "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing) continue;
        // Apostrophes, hyphens, underscores and other non-alphanumerics become spaces, then
        // simplified() trims and collapses them: "Prix_d'achat (HTG)" becomes "prix d achat".
        out.append(c.isLetterOrNumber() ? c.toLower() : QChar(u' '));
    }
    return out.simplified();
}

ColumnChoice ImportRules::matchColumns(ImportKind kind, const QStringList& headers) {
    const auto& list = fields(kind);
    // Every field starts at -1, meaning not in the file.
    ColumnChoice columns(list.size(), -1);
    QStringList names;
    for (const QString& h : headers) names.append(normalisedHeader(h));
    std::vector<bool> used(static_cast<size_t>(names.size()), false);
    // Fields claim columns in table order, so an earlier field wins a header both could match.
    // With headers "Prix" and "Prix de vente", the sale price field tries "prix vente" first, then
    // "prix de vente", which takes column 1, and stops before its bare "prix".
    for (size_t f = 0; f < list.size(); ++f) {
        // The field's own headers in their order: "prix de vente" before a bare "prix".
        for (const QString& wanted : list[f].headers) {
            // The leftmost unused column with the wanted header wins; a second column with the
            // same header stays free for later fields.
            for (qsizetype c = 0; c < names.size() && columns[f] < 0; ++c)
                if (!used[static_cast<size_t>(c)] && names[c] == wanted) {
                    columns[f] = static_cast<int>(c);
                    used[static_cast<size_t>(c)] = true;
                }
            // Once a header has matched, the field's lower-priority headers are not tried.
            if (columns[f] >= 0) break;
        }
    }
    return columns;
}

QString ImportRules::choiceProblem(ImportKind kind, const ColumnChoice& columns,
                                   const QStringList& headers) {
    const auto& list = fields(kind);
    for (size_t f = 0; f < list.size(); ++f) {
        // A choice shorter than the field table counts as -1 for the fields it lacks.
        const int c = f < columns.size() ? columns[f] : -1;
        // Required fields and duplicates are checked together in field order, and the first
        // problem found is the one reported.
        if (list[f].required && c < 0)
            return QStringLiteral("Choisissez la colonne « %1 » : elle est obligatoire.")
                .arg(list[f].caption);
        // Each column is compared only with earlier fields, so a column used twice is reported at
        // its second field. It is named by its header, or by its 1-based number when headers is
        // too short.
        for (size_t g = 0; g < f; ++g)
            if (c >= 0 && g < columns.size() && columns[g] == c)
                return QStringLiteral("La colonne « %1 » est choisie deux fois.")
                    .arg(c < headers.size() ? headers[c] : QString::number(c + 1));
    }
    return QString();
}

ImportRules::Number ImportRules::readNumber(const QString& raw) {
    QString t = raw.trimmed();
    // The "HTG" suffix is dropped in any case, then the text is trimmed again: "1 500 htg" becomes
    // "1 500".
    if (t.endsWith(QStringLiteral("HTG"), Qt::CaseInsensitive)) t.chop(3);
    t = t.trimmed();
    // Blank text yields no value and is not ambiguous.
    if (t.isEmpty()) return {};
    bool negative = false;
    // Only one leading sign is taken and "+" is simply dropped; spaces after the sign are allowed,
    // so "- 5" reads as -5.
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t = t.mid(1).trimmed();
    }
    // Thousands apart by spaces ("1 500,50").
    QString compact;
    bool spaced = false;
    // Every space kind becomes a plain space. Any other character, such as a letter, a second sign
    // or a currency symbol, refuses the whole text.
    for (const QChar c : t) {
        if (isSpace(c)) {
            spaced = true;
            compact.append(u' ');
        } else if ((c >= u'0' && c <= u'9') || c == u'.' || c == u',') {
            compact.append(c);
        } else {
            return {};
        }
    }
    const qsizetype lastDot = compact.lastIndexOf(u'.');
    const qsizetype lastComma = compact.lastIndexOf(u',');
    const int dots = static_cast<int>(compact.count(u'.'));
    const int commas = static_cast<int>(compact.count(u','));

    QString whole = compact;
    QString fraction;
    QChar grouping;
    // With both marks, "1.500,50" has its comma last, so the comma is the decimal mark: the whole
    // part is "1.500", grouped by dots, and the fraction is "50". A decimal mark that appears
    // twice is refused.
    if (dots > 0 && commas > 0) {
        // Both: the last one is the decimal mark, the other groups thousands.
        const bool commaDecimal = lastComma > lastDot;
        const QChar mark = commaDecimal ? u',' : u'.';
        grouping = commaDecimal ? u'.' : u',';
        if (compact.count(mark) != 1) return {};
        whole = compact.left(commaDecimal ? lastComma : lastDot);
        fraction = compact.mid((commaDecimal ? lastComma : lastDot) + 1);
    } else if (dots + commas == 1) {
        const qsizetype at = dots ? lastDot : lastComma;
        whole = compact.left(at);
        fraction = compact.mid(at + 1);
        // "1,500": a thousand and five hundred, or one and a half.
        if (commas == 1 && !spaced && fraction.size() == 3 && !whole.isEmpty() &&
            whole.size() <= 3 && !whole.startsWith(u'0'))
            return {std::nullopt, true};
    } else if (dots + commas > 1) {
        // Several of one mark: thousands ("1.500.000", "1,500,000").
        grouping = dots ? u'.' : u',';
    }
    if (spaced) {
        // Spaces cannot mix with a mark-based grouping: "1.000.000 000" is refused. Otherwise the
        // spaces become the grouping, so "1 500,50" reads 1500.5.
        if (!grouping.isNull() && whole.contains(grouping)) return {};
        grouping = u' ';
    }
    if (!grouping.isNull()) {
        const auto digits = ungroup(whole, grouping);
        if (!digits) return {};
        whole = *digits;
    }
    // A missing whole part reads as zero: ",5" reads 0.5.
    if (whole.isEmpty() && !fraction.isEmpty()) whole = QStringLiteral("0");
    // Separators left over after ungrouping, such as spaces in the fraction, fail the digit check.
    if (!allDigits(whole) || (!fraction.isEmpty() && !allDigits(fraction))) return {};
    bool ok = false;
    const double v =
        (whole + (fraction.isEmpty() ? QString() : QStringLiteral(".") + fraction)).toDouble(&ok);
    if (!ok || !std::isfinite(v)) return {};
    // The sign is applied last: "-1 500" reads -1500.
    return {negative ? -v : v, false};
}

}  // namespace zivora
