/*
 * Reads an import spreadsheet of products or clients and turns its rows into an ImportPlan without
 * writing anything. previewImportFile takes the first row as headers, keeps a few sample rows and
 * guesses which column feeds each field. checkImportFile then streams every row through one
 * ImportChecker. Across rows, the checker keeps the names and barcodes already accepted from the
 * file and the shop's current products or clients, and it sorts each row into refused with all its
 * reasons, created, unchanged, or an update listing each field's old and new value. Rows are
 * judged in file order, so the first of two duplicates wins.
 */
#include "modules/import/import_check.h"

#include "core/errors.h"
#include "data/models/barcode.h"
#include "modules/clients/partner_form.h"
#include "modules/stock/product_rules.h"
#include "modules/stock/shop_format.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace zivora {

namespace {

using P = ImportRules::ProductField;

// Wraps the trimmed text in French guillemets with spaces, as the refusal sentences quote cells.
QString quoted(const QString& text) {
    return QStringLiteral("« ") + text.trimmed() + QStringLiteral(" »");
}

QString numberText(double v) {
    return shop::exactNumberText(v);
}

QString optionalText(const std::optional<QString>& v) {
    return v && !v->isEmpty() ? *v : QStringLiteral("—");
}

// Absent values show as a dash in change lists.
QString optionalNumber(const std::optional<double>& v) {
    return v ? numberText(*v) : QStringLiteral("—");
}

// A form's sentence as one reason among others: "Code-barres invalide : …." becomes
// "code-barres invalide : …".
QString asReason(QString sentence) {
    // An empty sentence comes back as is; only the first character is lowered.
    if (sentence.endsWith(u'.')) sentence.chop(1);
    if (!sentence.isEmpty()) sentence[0] = sentence[0].toLower();
    return sentence;
}

// Gives, for example, "prix d'achat 100 → 120" as one entry of an update's change list.
QString change(const QString& what, const QString& before, const QString& after) {
    return what + u' ' + before + QStringLiteral(" → ") + after;
}

}  // namespace

ImportPreview previewImportFile(ImportKind kind, const QString& path, const QString& sheet) {
    auto reader = SpreadsheetReader::open(path, sheet, ImportRules::sheetName(kind));
    ImportPreview preview;
    preview.fileName = QFileInfo(path).fileName();
    preview.sheets = reader->sheetNames();
    preview.sheet = reader->sheetName();
    SheetRow row;
    // A sheet with no row at all has no headers: every field gets column -1 (unmapped) and there
    // are no sample rows.
    if (!reader->next(row)) {
        preview.columns = ColumnChoice(ImportRules::fields(kind).size(), -1);
        return preview;
    }
    // The first row is the header row; its line is kept along with the trimmed header texts.
    preview.headerLine = row.line;
    for (const QString& h : row.cells) preview.headers.append(h.trimmed());
    // At most kPreviewRows sample rows follow the header.
    while (static_cast<int>(preview.rows.size()) < ImportRules::kPreviewRows && reader->next(row))
        preview.rows.push_back(row);
    preview.columns = ImportRules::matchColumns(kind, preview.headers);
    return preview;
}

ImportPlan checkImportFile(ImportKind kind, const QString& path, const QString& sheet,
                           const ColumnChoice& columns, const std::vector<Product>& products,
                           const std::vector<Client>& clients,
                           const ImportCheckProgress& progress) {
    auto reader = SpreadsheetReader::open(path, sheet, ImportRules::sheetName(kind));
    ImportChecker checker(kind, columns, products, clients);
    SheetRow row;
    // The header row is read and dropped here; a file without even that row is refused as empty.
    if (!reader->next(row)) throw AppException(QStringLiteral("Le fichier est vide."));
    qint64 count = 0;
    while (reader->next(row)) {
        // The limit is checked before the row is added, so exactly kMaxRows data rows pass, and
        // the next one stops the whole check with no plan.
        if (++count > ImportRules::kMaxRows)
            throw AppException(
                QStringLiteral("Le fichier compte plus de %1 lignes : importez-le en plusieurs "
                               "fois.")
                    .arg(QLocale(QLocale::French).toString(ImportRules::kMaxRows)));
        checker.add(row);
        // Progress is reported every 500 rows as the reader's fraction of the file, then once more
        // at 1.0 at the end.
        if (progress && count % 500 == 0) progress(reader->fraction());
    }
    if (progress) progress(1.0);
    return checker.take();
}

ImportChecker::ImportChecker(ImportKind kind, ColumnChoice columns,
                             const std::vector<Product>& products,
                             const std::vector<Client>& clients)
    : m_kind(kind), m_columns(std::move(columns)) {
    m_plan.kind = kind;
    // The choice is padded with -1 or cut to the number of fields, so _cell can index it by any
    // field number.
    m_columns.resize(ImportRules::fields(kind).size(), -1);
    // Products are keyed by name, with a second map from barcode to owner name; clients are
    // grouped under each name so that names shared in the shop can be detected.
    if (kind == ImportKind::products)
        for (const Product& p : products) {
            m_products.insert(p.nom, p);
            if (p.codeBarre) m_codes.insert(*p.codeBarre, p.nom);
        }
    else
        for (const Client& c : clients) m_clients[c.nom].append(c);
}

QString ImportChecker::_cell(const SheetRow& row, int field) const {
    const int c = m_columns[static_cast<size_t>(field)];
    // An unmapped field (-1), or a column past the end of a short row, reads as an empty string.
    return c >= 0 && c < row.cells.size() ? row.cells[c].trimmed() : QString();
}

void ImportChecker::_refuse(qint64 line, const QStringList& reasons) {
    m_plan.refused.push_back(
        {line,
         QStringLiteral("Ligne %1 : %2.").arg(line).arg(reasons.join(QStringLiteral(" ; ")))});
}

bool ImportChecker::_codeIsFree(const SheetRow& row, const QString& code, const QString& name) {
    // Another product of the shop: the one the scanner would find instead. A code
    // the file moves away from its product still counts: one owner at every step.
    const auto owner = m_codes.constFind(code);
    // A code already on the product with the same name is free: the row just keeps it.
    if (owner != m_codes.constEnd() && *owner != name) {
        _refuse(row.line, {asReason(barcode::takenMessage(code, *owner))});
        return false;
    }
    // A code that an earlier accepted row of the file already took is refused, naming that row's
    // product and line.
    const auto seen = m_seenCodes.constFind(code);
    if (seen != m_seenCodes.constEnd()) {
        _refuse(row.line, {QStringLiteral("code-barres %1 déjà donné à %2 à la ligne %3")
                               .arg(quoted(code), quoted(seen->second))
                               .arg(seen->first)});
        return false;
    }
    // Only codes of rows that pass are recorded, so a refused row never blocks a later one.
    m_seenCodes.insert(code, {row.line, name});
    return true;
}

bool ImportChecker::_firstOccurrence(const SheetRow& row, const QString& name) {
    const auto seen = m_seen.constFind(name);
    if (seen != m_seen.constEnd()) {
        // The first row of a name is the one imported; a second one is a mistake
        // the shop should see, not a silent overwrite.
        _refuse(row.line,
                {QStringLiteral("%1 figure déjà à la ligne %2").arg(quoted(name)).arg(*seen)});
        return false;
    }
    // The name's first line is kept for the message on later duplicates.
    m_seen.insert(name, row.line);
    return true;
}

void ImportChecker::add(const SheetRow& row) {
    // Every data row is counted, refused ones included.
    ++m_plan.rows;
    if (m_kind == ImportKind::products)
        _addProduct(row);
    else
        _addClient(row);
}

void ImportChecker::_addProduct(const SheetRow& row) {
    const auto& fields = ImportRules::fields(ImportKind::products);
    const auto said = [&](int field) { return fields[static_cast<size_t>(field)].said; };
    QStringList reasons;
    AddProductForm form;
    form.name = _cell(row, P::pName);
    form.unite = _cell(row, P::pUnite);
    form.quantity = QStringLiteral("1");  // the form's count to add; the import's stock is below
    // A blank name is one reason among others; checking goes on so the row reports all its
    // problems at once.
    if (form.name.isEmpty()) reasons.append(said(P::pName) + QStringLiteral(" manquant"));

    // Numbers as shops type them become the add form's own dotted texts; the add
    // form's checks then decide, as they do for a product typed in.
    struct Price {
        int field;
        int formField;
        QString* text;
    };
    const Price prices[] = {{P::pPrixAchat, AddProductForm::fPrixAchat, &form.prixAchat},
                            {P::pPrixVente, AddProductForm::fPrixVente, &form.prixVente},
                            {P::pPrixPar3, AddProductForm::fPrixPar3, &form.prixPar3},
                            {P::pPrixPar12, AddProductForm::fPrixPar12, &form.prixPar12}};
    std::vector<int> read;
    // For each price cell, a blank is a reason only when the field is required, and an ambiguous
    // or unreadable number is a reason; otherwise its dotted text goes into the form and the form
    // field is noted in read.
    for (const Price& p : prices) {
        const QString raw = _cell(row, p.field);
        if (raw.isEmpty()) {
            if (fields[static_cast<size_t>(p.field)].required)
                reasons.append(said(p.field) + QStringLiteral(" manquant"));
            continue;
        }
        const ImportRules::Number n = ImportRules::readNumber(raw);
        if (n.ambiguous) {
            reasons.append(QStringLiteral("%1 ambigu (%2) : écrivez 1500 ou 1.5")
                               .arg(said(p.field), quoted(raw)));
        } else if (!n.value) {
            reasons.append(QStringLiteral("%1 invalide (%2)").arg(said(p.field), quoted(raw)));
        } else {
            *p.text = numberText(*n.value);
            read.push_back(p.formField);
        }
    }
    // The barcode: the add form's checks (length, check digit), said as a reason.
    const std::optional<QString> code = barcode::normalized(_cell(row, P::pCodeBarre));
    // When a code comes out of normalization, any length or check-digit problem becomes a reason,
    // with the code quoted.
    if (code) {
        if (const auto problem = barcode::problemWith(*code))
            reasons.append(asReason(*problem) + QStringLiteral(" (") + quoted(*code) +
                           QStringLiteral(")"));
    }
    const auto errors = form.errors();
    // Form errors are reported only for prices read here, so a blank optional price, or a cell
    // already refused as unreadable, adds no second reason.
    for (const Price& p : prices)
        if (std::find(read.begin(), read.end(), p.formField) != read.end() &&
            !errors[static_cast<size_t>(p.formField)].isEmpty())
            reasons.append(
                QStringLiteral("%1 invalide (%2)").arg(said(p.field), quoted(_cell(row, p.field))));

    // The stock to reach: a whole count, 0 allowed (a shelf may be empty).
    std::optional<qint64> stock;
    const QString quantity = _cell(row, P::pQuantity);
    if (!quantity.isEmpty()) {
        const ImportRules::Number n = ImportRules::readNumber(quantity);
        // The stock must read as a whole number from 0 to 1e12: "0" and "12" pass, while "2.5" and
        // "-1" are refused; a blank cell leaves stock unset.
        if (!n.value || *n.value < 0 || std::floor(*n.value) != *n.value || *n.value > 1e12)
            reasons.append(QStringLiteral("%1 invalide (%2) : un nombre entier positif")
                               .arg(said(P::pQuantity), quoted(quantity)));
        else
            stock = static_cast<qint64>(*n.value);
    }
    // Any reason refuses the row before the duplicate checks, so a refused row claims neither its
    // name nor its barcode.
    if (!reasons.isEmpty()) {
        _refuse(row.line, reasons);
        return;
    }
    const AddProductForm::Input in = form.input();
    ProductImportItem item;
    item.name = in.name.trimmed();
    item.prixAchat = in.prixAchat;
    item.prixVente = in.prixVente;
    item.stock = stock;
    item.unite = in.unite;
    item.prixPar3 = in.prixPar3;
    item.prixPar12 = in.prixPar12;
    item.codeBarre = code;
    // The name check comes before the code check, so a duplicate name does not reserve its code.
    if (!_firstOccurrence(row, item.name)) return;
    if (code && !_codeIsFree(row, *code, item.name)) return;

    const auto found = m_products.constFind(item.name);
    // A name not in the shop becomes a new product.
    if (found == m_products.constEnd()) {
        ++m_plan.created;
        m_plan.products.push_back(std::move(item));
        return;
    }
    const Product& current = *found;
    // The item is applied to the current product and compared; with no difference the row counts
    // as unchanged and adds nothing to products.
    const Product next = item.appliedTo(current);
    if (sameProduct(next, current)) {
        ++m_plan.unchanged;
        return;
    }
    // Each differing field gets one entry in the update, with absent optional values shown as a
    // dash; the item itself is also queued in products.
    ImportUpdate update{row.line, item.name, {}};
    if (next.prixAchat != current.prixAchat)
        update.changes.append(change(QStringLiteral("prix d'achat"), numberText(current.prixAchat),
                                     numberText(next.prixAchat)));
    if (next.prixVente != current.prixVente)
        update.changes.append(change(QStringLiteral("prix de vente"), numberText(current.prixVente),
                                     numberText(next.prixVente)));
    if (next.quantiteStock != current.quantiteStock)
        update.changes.append(change(QStringLiteral("stock"),
                                     QString::number(current.quantiteStock),
                                     QString::number(next.quantiteStock)));
    if (next.unite != current.unite)
        update.changes.append(
            change(QStringLiteral("unité"), optionalText(current.unite), optionalText(next.unite)));
    if (next.prixPar3 != current.prixPar3)
        update.changes.append(change(QStringLiteral("prix par 3"), optionalNumber(current.prixPar3),
                                     optionalNumber(next.prixPar3)));
    if (next.prixPar12 != current.prixPar12)
        update.changes.append(change(QStringLiteral("prix par douzaine"),
                                     optionalNumber(current.prixPar12),
                                     optionalNumber(next.prixPar12)));
    if (next.codeBarre != current.codeBarre)
        update.changes.append(change(QStringLiteral("code-barres"), optionalText(current.codeBarre),
                                     optionalText(next.codeBarre)));
    m_plan.updates.push_back(std::move(update));
    m_plan.products.push_back(std::move(item));
}

void ImportChecker::_addClient(const SheetRow& row) {
    const auto& fields = ImportRules::fields(ImportKind::clients);
    // Name and phone are both required, judged by the client form's own tests.
    const PartnerForm form{_cell(row, ImportRules::cName), _cell(row, ImportRules::cPhone)};
    QStringList reasons;
    if (!form.hasName())
        reasons.append(fields[ImportRules::cName].said + QStringLiteral(" manquant"));
    if (!form.hasPhone())
        reasons.append(fields[ImportRules::cPhone].said + QStringLiteral(" manquant"));
    // The limit, as the client form takes it: an amount, 0 or more; blank keeps.
    std::optional<double> limit;
    if (const QString raw = _cell(row, ImportRules::cPlafondCredit); !raw.isEmpty()) {
        const QString& said = fields[ImportRules::cPlafondCredit].said;
        const ImportRules::Number n = ImportRules::readNumber(raw);
        // An ambiguous number is refused, as is an unreadable, infinite or negative amount; 0 is
        // accepted.
        if (n.ambiguous)
            reasons.append(
                QStringLiteral("%1 ambigu (%2) : écrivez 1500 ou 1.5").arg(said, quoted(raw)));
        else if (!n.value || !std::isfinite(*n.value) || *n.value < 0)
            reasons.append(QStringLiteral("%1 invalide (%2) : un montant positif ou nul")
                               .arg(said, quoted(raw)));
        else
            limit = *n.value;
    }
    if (!reasons.isEmpty()) {
        _refuse(row.line, reasons);
        return;
    }
    ClientImportItem item{form.name.trimmed(), form.phone.trimmed(), limit};
    // As for products, duplicates in the file are checked only after the row passes.
    if (!_firstOccurrence(row, item.name)) return;
    const QList<Client> same = m_clients.value(item.name);
    if (same.isEmpty()) {
        ++m_plan.created;
        m_plan.clients.push_back(std::move(item));
        return;
    }
    // When two or more shop clients already share this name, the row cannot say which one to
    // update and is refused.
    if (same.size() > 1) {
        _refuse(row.line, {QStringLiteral("plusieurs clients portent déjà le nom %1 ; modifiez-le "
                                          "dans le fichier ou dans la liste")
                               .arg(quoted(item.name))});
        return;
    }
    const Client& current = same.front();
    // With exactly one match, the row becomes unchanged or an update listing its phone and limit
    // changes.
    const Client next = item.appliedTo(current);
    if (sameClient(next, current)) {
        ++m_plan.unchanged;
        return;
    }
    ImportUpdate update{row.line, item.name, {}};
    if (next.telephone != current.telephone)
        update.changes.append(
            change(QStringLiteral("téléphone"), current.telephone, next.telephone));
    if (next.plafondCredit != current.plafondCredit)
        update.changes.append(change(QStringLiteral("plafond de crédit"),
                                     optionalNumber(current.plafondCredit),
                                     optionalNumber(next.plafondCredit)));
    m_plan.updates.push_back(std::move(update));
    m_plan.clients.push_back(std::move(item));
}

}  // namespace zivora
