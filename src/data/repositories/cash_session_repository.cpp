/*
 * Ties this till's cash sessions to the database: opening and closing them, recording cash put in
 * or taken out, and attaching sales, refunds and debt payments to the open session. Writes run
 * inside a UnitOfWork that is committed only after every step succeeds, so a thrown AppException
 * leaves nothing half written. A database without the session tables is treated as one that never
 * used sessions: reads return empty results and the record methods just run the given callback.
 * The report is built from the session's sales, their payment splits and its movements, and
 * closeSession stores its figures on the row it closes.
 */
#include "data/repositories/cash_session_repository.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/role_permissions.h"
#include "data/database/app_database.h"
#include "data/database/cash_session_schema.h"
#include "data/database/sql.h"
#include "data/database/unit_of_work.h"
#include "data/models/models.h"
#include "data/repositories/role_provider.h"

#include <SQLiteCpp/Database.h>

#include <cmath>

namespace zivora {

namespace {

// std::isfinite rejects NaN and infinities, and zero or negative amounts fail too, so only a real
// amount above 0 passes.
bool isPositiveAmount(double amount) {
    return std::isfinite(amount) && amount > 0;
}

// The whole day `to` included: everything before the next day's start.
std::string dayStart(const QDate& day) {
    // Gives the day as yyyy-MM-dd text, which the filters compare as text against ouverte_le.
    return str(day.toString(QStringLiteral("yyyy-MM-dd")));
}

}  // namespace

CashSessionRepository::CashSessionRepository(AppDatabase& database, RoleProvider& roles,
                                             Identity identity)
    : m_database(&database), m_roles(&roles), m_identity(std::move(identity)) {}

// The session tables may be absent; most public methods check this before reading them.
bool CashSessionRepository::_installed() {
    return cash_schema::isInstalled(m_database->database());
}

bool CashSessionRepository::sessionsEnabled() {
    if (!_installed()) return false;
    // No setting row, or a valeur other than 1, reads as off.
    const RowMap row =
        sql::queryOne(m_database->database(), "SELECT valeur FROM parametres_caisse WHERE id = ?",
                      {cashcodes::settingSessions});
    return row.is_object() && row.value("valeur", std::int64_t{0}) == 1;
}

// Managing sessions needs the same role as managing products.
void CashSessionRepository::checkMaySwitchSessions() {
    if (!canManageProductsRole(m_roles->getRole()))
        throw AppException(QStringLiteral(
            "Seul un administrateur peut changer la gestion des sessions de caisse."));
}

// The permission check runs before the unit of work opens, so a refused user writes nothing.
void CashSessionRepository::setSessionsEnabled(bool on) {
    checkMaySwitchSessions();
    UnitOfWork work(*m_database);
    if (!cash_schema::isInstalled(work.db())) {
        if (!on) return;  // off is what a file without the tables already says
        // Turning sessions on creates the tables the first time it is needed.
        cash_schema::ensure(work.db());
    }
    RowMap row = RowMap::object();
    row["id"] = cashcodes::settingSessions;
    row["valeur"] = on ? 1 : 0;
    row["updated_at"] = str(nowText());
    row["is_synced"] = 0;
    // Replace on conflict makes this one row per setting id, whether it is new or already there.
    sql::insertRow(work.db(), "parametres_caisse", row, sql::OnConflict::replace);
    work.touch(DataChange::sales);
    work.commit();
}

// Gives the first open session of the till, or none when the tables are absent or none is open.
std::optional<CashSession> CashSessionRepository::_openSessionOf(const QString& tillId) {
    if (!_installed()) return std::nullopt;
    const RowMap row =
        sql::queryOne(m_database->database(),
                      "SELECT * FROM sessions_caisse WHERE appareil_id = ? AND statut = ? LIMIT 1",
                      {str(tillId), cashcodes::open});
    if (!row.is_object()) return std::nullopt;
    return CashSession::fromMap(row);
}

std::optional<CashSession> CashSessionRepository::currentSession() {
    return _openSessionOf(m_identity().tillId);
}

// An opening float of 0 is allowed; negative, NaN or infinite amounts are refused.
CashSession CashSessionRepository::openSession(double openingFloat) {
    if (!std::isfinite(openingFloat) || openingFloat < 0)
        throw AppException(
            QStringLiteral("Le fond de caisse doit être un montant positif ou nul."));
    // The identity is read once so every field of the session comes from the same user and till.
    const CashTillIdentity who = m_identity();
    UnitOfWork work(*m_database);
    cash_schema::ensure(work.db());
    // The check runs after the tables exist and inside the unit of work, keeping one open session
    // per till.
    if (_openSessionOf(who.tillId))
        throw AppException(QStringLiteral("Une session de caisse est déjà ouverte sur ce poste."));
    CashSession s;
    s.id = newId();
    s.appareilId = who.tillId;
    s.appareilNom = who.tillName;
    s.ouvertePar = who.userName;
    s.ouverteLe = nowText();
    s.fondCaisse = openingFloat;
    s.statut = QString::fromLatin1(cashcodes::open);
    s.updatedAt = s.ouverteLe;
    sql::insertRow(work.db(), "sessions_caisse", s.toMap());
    work.touch(DataChange::sales);
    work.commit();
    return s;
}

// Opens no unit of work of its own: each caller holds one and commits it after this insert.
CashMovement CashSessionRepository::_insertMovement(const CashSession& session, const QString& type,
                                                    double amount, const QString& method,
                                                    const QString& reason,
                                                    const std::optional<QString>& referenceId) {
    CashMovement m;
    m.id = newId();
    m.sessionId = session.id;
    m.type = type;
    m.montant = amount;
    m.moyen = method;
    m.motif = reason;
    m.referenceId = referenceId;
    m.utilisateur = m_identity().userName;
    m.date = nowText();
    sql::insertRow(m_database->database(), "mouvements_caisse", m.toMap());
    return m;
}

CashMovement CashSessionRepository::addCashMovement(const QString& type, double amount,
                                                    const QString& reason) {
    // Only the two movement codes are accepted; any other type is refused before the amount is
    // checked.
    if (type != QLatin1String(cashcodes::cashIn) && type != QLatin1String(cashcodes::cashOut))
        throw AppException(QStringLiteral("Mouvement de caisse inconnu."));
    if (!isPositiveAmount(amount))
        throw AppException(QStringLiteral("Le montant doit être supérieur à 0."));
    const QString motif = reason.trimmed();
    // A reason made only of spaces counts as empty.
    if (motif.isEmpty()) throw AppException(QStringLiteral("Indiquez le motif."));
    UnitOfWork work(*m_database);
    // The till's open session may belong to another user; the check below decides whether this
    // user may add to it.
    const auto session = currentSession();
    if (!session) throw AppException(QStringLiteral("Aucune session de caisse ouverte."));
    // The service takes a cashier's movements into their own session only.
    if (session->ouvertePar != m_identity().userName && !canManageProductsRole(m_roles->getRole()))
        throw AppException(QStringLiteral(
            "Seul l’utilisateur qui a ouvert la caisse ou un administrateur peut y ajouter un "
            "mouvement."));
    // Movements added here are always in cash, with no reference.
    CashMovement m = _insertMovement(
        *session, type, amount, QString::fromLatin1(SalePaymentMethods::cash), motif, std::nullopt);
    work.touch(DataChange::sales);
    work.commit();
    return m;
}

CashSessionReport CashSessionRepository::report(const QString& sessionId) {
    // Missing tables give the same error as an unknown session id.
    if (!_installed()) throw AppException(QStringLiteral("Session de caisse introuvable."));
    SQLite::Database& db = m_database->database();
    const RowMap row =
        sql::queryOne(db, "SELECT * FROM sessions_caisse WHERE id = ?", {str(sessionId)});
    if (!row.is_object()) throw AppException(QStringLiteral("Session de caisse introuvable."));
    CashSessionReport r;
    r.session = CashSession::fromMap(row);

    // Every read goes through the session's index on the sales: the cost is the
    // session's, never the history's.
    std::vector<SessionSale> sales;
    // Maps each sale id to its index in sales so the payment rows below can attach to the right
    // sale.
    std::map<QString, size_t> positions;
    {
        SQLite::Statement stmt(db,
                               "SELECT id, type, total, payment_method FROM ventes "
                               "WHERE session_id = ? ORDER BY date");
        stmt.bind(1, str(sessionId));
        while (stmt.executeStep()) {
            SessionSale s;
            s.id = QString::fromUtf8(stmt.getColumn(0).getText());
            s.type = QString::fromUtf8(stmt.getColumn(1).getText());
            s.total = stmt.getColumn(2).getDouble();
            if (!stmt.getColumn(3).isNull())
                s.paymentMethod = QString::fromUtf8(stmt.getColumn(3).getText());
            positions[s.id] = sales.size();
            sales.push_back(std::move(s));
        }
    }
    {
        SQLite::Statement stmt(db,
                               "SELECT p.vente_id, p.payment_method, p.montant FROM ventes v "
                               "JOIN vente_paiements p ON p.vente_id = v.id "
                               "WHERE v.session_id = ? ORDER BY p.vente_id, p.sort_order");
        stmt.bind(1, str(sessionId));
        while (stmt.executeStep()) {
            const auto at = positions.find(QString::fromUtf8(stmt.getColumn(0).getText()));
            // A payment row whose sale was not read above is skipped.
            if (at == positions.end()) continue;
            sales[at->second].payments.push_back(
                SalePaymentSplit{QString::fromUtf8(stmt.getColumn(1).getText()),
                                 stmt.getColumn(2).getDouble(), std::nullopt});
        }
    }
    r.movements = sql::queryAs<CashMovement>(
        db, "SELECT * FROM mouvements_caisse WHERE session_id = ? ORDER BY date, rowid",
        {str(sessionId)});
    // The expected amounts come from the opening float, the sales with their payment splits, and
    // the movements.
    r.figures = computeSessionFigures(r.session.fondCaisse, sales, r.movements);
    {
        // Ties on quantity are broken by amount and then product id, so the order is stable; a
        // product row that no longer exists shows as '?'.
        SQLite::Statement stmt(
            db,
            // Summed by product first: only the ten kept are looked up by name.
            "SELECT COALESCE(pr.nom, '?') AS nom, t.q, t.m FROM (SELECT d.produit_id, "
            "SUM(d.quantite) AS q, SUM(d.quantite * d.prix_unitaire) AS m FROM ventes v "
            "JOIN vente_details d ON d.vente_id = v.id WHERE v.session_id = ? "
            "GROUP BY d.produit_id ORDER BY q DESC, m DESC, d.produit_id LIMIT 10) t "
            "LEFT JOIN produits pr ON pr.id = t.produit_id ORDER BY t.q DESC, t.m DESC, "
            "t.produit_id");
        stmt.bind(1, str(sessionId));
        while (stmt.executeStep())
            r.topProducts.push_back(
                SessionProductLine{QString::fromUtf8(stmt.getColumn(0).getText()),
                                   stmt.getColumn(1).getInt64(), stmt.getColumn(2).getDouble()});
    }
    return r;
}

CashSessionReport CashSessionRepository::closeSession(
    double countedCash, const std::map<QString, double>& countedOther) {
    // Every counted amount is checked before the database is touched; 0 is accepted.
    if (!std::isfinite(countedCash) || countedCash < 0)
        throw AppException(QStringLiteral("Le montant compté doit être positif ou nul."));
    for (const auto& [method, amount] : countedOther)
        if (!std::isfinite(amount) || amount < 0)
            throw AppException(QStringLiteral("Le montant compté doit être positif ou nul."));
    const CashTillIdentity who = m_identity();
    UnitOfWork work(*m_database);
    const auto session = _openSessionOf(who.tillId);
    if (!session) throw AppException(QStringLiteral("Aucune session de caisse ouverte."));
    if (session->ouvertePar != who.userName && !canManageProductsRole(m_roles->getRole()))
        throw AppException(QStringLiteral(
            "Seul l’utilisateur qui a ouvert la caisse ou un administrateur peut la fermer."));
    // The report is read inside the same unit of work as the update, so the stored expected cash
    // matches the figures returned.
    CashSessionReport r = report(session->id);
    const QString now = nowText();
    RowMap values = RowMap::object();
    values["statut"] = cashcodes::closed;
    values["fermee_par"] = str(who.userName);
    values["fermee_le"] = str(now);
    values["especes_attendues"] = r.figures.expectedCash;
    values["especes_comptees"] = countedCash;
    // The difference is counted minus expected: 150 expected and 140 counted store -10.
    values["ecart"] = countedCash - r.figures.expectedCash;
    CashSession closed = r.session;
    closed.autresComptes = countedOther;
    // The other counts are serialised through the session's own toMap so they are stored in the
    // same format it reads back.
    values["autres_comptes"] = closed.toMap()["autres_comptes"];
    values["updated_at"] = str(now);
    values["is_synced"] = 0;
    // Only an open row changes: two closings of the same session close it once.
    if (sql::updateRow(work.db(), "sessions_caisse", values, "id = ? AND statut = ?",
                       {str(session->id), cashcodes::open}) != 1)
        throw AppException(QStringLiteral("Cette session de caisse est déjà fermée."));
    work.touch(DataChange::sales);
    work.commit();
    // The figures read above are the closed session's: nothing can change it now.
    r.session.statut = QString::fromLatin1(cashcodes::closed);
    r.session.fermeePar = who.userName;
    r.session.fermeeLe = now;
    r.session.especesAttendues = r.figures.expectedCash;
    r.session.especesComptees = countedCash;
    r.session.ecart = countedCash - r.figures.expectedCash;
    r.session.autresComptes = countedOther;
    r.session.updatedAt = now;
    // The returned session is patched to match the written row instead of being read again.
    r.session.isSynced = false;
    return r;
}

std::vector<CashSession> CashSessionRepository::listSessions(const CashSessionFilter& filter) {
    if (!_installed()) return {};
    // The always-true start lets each optional filter simply append an AND condition.
    std::string where = " WHERE 1 = 1";
    sql::Params params;
    if (filter.from) {
        where += " AND ouverte_le >= ?";
        params.push_back(dayStart(*filter.from));
    }
    if (filter.to) {
        where += " AND ouverte_le < ?";
        // The end bound is the start of the next day: a filter ending on the 5th keeps everything
        // below the 6th.
        params.push_back(dayStart(filter.to->addDays(1)));
    }
    if (filter.tillId) {
        where += " AND appareil_id = ?";
        params.push_back(str(*filter.tillId));
    }
    // Newest sessions come first.
    return sql::queryAs<CashSession>(
        m_database->database(),
        "SELECT * FROM sessions_caisse" + where + " ORDER BY ouverte_le DESC", params);
}

// MAX(appareil_nom) keeps one name per till even if its name changed between sessions.
std::vector<std::pair<QString, QString>> CashSessionRepository::listTills() {
    std::vector<std::pair<QString, QString>> out;
    if (!_installed()) return out;
    for (const RowMap& row :
         sql::query(m_database->database(),
                    "SELECT appareil_id, MAX(appareil_nom) AS nom FROM sessions_caisse "
                    "GROUP BY appareil_id ORDER BY nom"))
        out.emplace_back(qstr(row.value("appareil_id", std::string())),
                         qstr(row.value("nom", std::string())));
    return out;
}

QString CashSessionRepository::recordSale(const std::function<QString()>& sell) {
    // A shop that never used sessions records its sales exactly as before.
    if (!_installed()) return sell();
    UnitOfWork work(*m_database);
    std::optional<CashSession> session;
    // With sessions on and none open, the sale is refused before sell runs, so nothing is written.
    if (sessionsEnabled()) {
        session = currentSession();
        if (!session)
            throw AppException(QStringLiteral("Ouvrez la caisse avant d’enregistrer une vente."));
    } else {
        // Switched off, a session left open still takes the sales made in it.
        session = currentSession();
    }
    // The sale is recorded inside this unit of work, so a failure in the update below also
    // discards it.
    const QString saleId = sell();
    if (session) {
        // The session id can only be set once sell has returned the new sale's id.
        sql::execute(work.db(), "UPDATE ventes SET session_id = ? WHERE id = ?",
                     {str(session->id), str(saleId)});
        work.touch(DataChange::sales);
    }
    // Committed even without a session, so the sale recorded by sell is kept.
    work.commit();
    return saleId;
}

void CashSessionRepository::recordRefund(const QString& saleId,
                                         const std::function<void()>& refund) {
    // Without an open session only the refund runs and no movement is written.
    if (!_installed()) return refund();
    UnitOfWork work(*m_database);
    const auto session = currentSession();
    std::optional<SessionSale> sale;
    if (session) {
        // The sale and its payment split are read before refund runs, so the movements use the
        // payments as they were.
        const RowMap row = sql::queryOne(
            work.db(), "SELECT id, type, total, payment_method FROM ventes WHERE id = ?",
            {str(saleId)});
        if (row.is_object()) {
            SessionSale s;
            s.id = saleId;
            s.type = qstr(row.value("type", std::string()));
            s.total = row.value("total", 0.0);
            // A null payment method leaves paymentMethod unset.
            if (row["payment_method"].is_string())
                s.paymentMethod = qstr(row["payment_method"].get<std::string>());
            for (const RowMap& line : sql::query(
                     work.db(),
                     "SELECT payment_method, montant FROM vente_paiements WHERE vente_id = ? "
                     "ORDER BY sort_order",
                     {str(saleId)}))
                s.payments.push_back(
                    SalePaymentSplit{qstr(line.value("payment_method", std::string())),
                                     line.value("montant", 0.0), std::nullopt});
            sale = s;
        }
    }
    refund();
    if (session && sale) {
        // One movement is written per method: a sale paid 30 in cash and 20 by card gives two
        // refund movements of 30 and 20.
        auto paid = paidByMethod(*sale);
        // A credit sale was paid with nothing: its refund still counts in the session, in
        // no drawer.
        if (paid.empty() && sale->type.trimmed().toUpper() == QLatin1String(codes::saleCredit))
            paid[QString::fromLatin1(cashcodes::creditRefund)] = sale->total;
        // An empty paid map writes no movement, but the data change is still signalled.
        for (const auto& [method, amount] : paid)
            _insertMovement(*session, QString::fromLatin1(cashcodes::refund), amount, method,
                            QStringLiteral("Remboursement"), saleId);
        work.touch(DataChange::sales);
    }
    work.commit();
}

// The payment runs first; the movement is added only if it succeeded, since an exception skips the
// commit.
void CashSessionRepository::recordDebtPayment(const QString& type, const QString& debtId,
                                              double amount, const QString& reason,
                                              const std::function<void()>& pay) {
    if (!_installed()) return pay();
    UnitOfWork work(*m_database);
    pay();
    // A zero, negative or non-finite amount records no movement; the payment itself is still
    // committed.
    if (const auto session = currentSession(); session && isPositiveAmount(amount)) {
        _insertMovement(*session, type, amount, QString::fromLatin1(SalePaymentMethods::cash),
                        reason, debtId);
        work.touch(DataChange::sales);
    }
    work.commit();
}

}  // namespace zivora
