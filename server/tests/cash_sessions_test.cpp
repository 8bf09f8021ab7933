// The tills' cash sessions on the service: stored on both engines, each session its
// opener's until closed, a closed one never changes, only managers set the shop's choice,
// and a cashier's till pulls its own sessions while a manager's pulls every till's.
#include "pg_store.h"
#include "pg_test_server.h"
#include "push_engine.h"
#include "row_rules.h"
#include "server_time.h"
#include "service_fixture.h"
#include "sync_tables.h"

#include <algorithm>

namespace zivora::server::testing {
namespace {

constexpr std::int64_t kCashier = 7;
constexpr std::int64_t kOtherCashier = 8;
constexpr std::int64_t kManager = 1;

json sessionRow(const std::string& id, const std::string& till, const std::string& by,
                bool closed = false) {
    json row{{"id", id},
             {"appareil_id", till},
             {"appareil_nom", "Caisse " + till},
             {"ouverte_par", by},
             {"ouverte_le", "2026-12-14T08:00:00.000"},
             {"fond_caisse", 1000.0},
             {"statut", "OUVERTE"},
             {"updated_at", "2026-12-14T08:00:00.000"},
             {"is_synced", 0}};
    if (closed) {
        row["statut"] = "FERMEE";
        row["fermee_par"] = by;
        row["fermee_le"] = "2026-12-14T18:00:00.000";
        row["especes_attendues"] = 1500.0;
        row["especes_comptees"] = 1250.0;
        row["ecart"] = -250.0;
        row["updated_at"] = "2026-12-14T18:00:00.000";
    }
    return row;
}

json movementRow(const std::string& id, const std::string& session, double amount = 300.0) {
    return json{{"id", id},
                {"session_id", session},
                {"type", "SORTIE"},
                {"montant", amount},
                {"moyen", "cash"},
                {"motif", "Achat petit matériel"},
                {"utilisateur", "Jo"},
                {"date", "2026-12-14T10:00:00.000"},
                {"is_synced", 0}};
}

json settingRow(int value, const std::string& at = "2026-12-14T07:00:00.000") {
    return json{{"id", "gerer_sessions"}, {"valeur", value}, {"updated_at", at}};
}

class CashSessionStore : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            m_store = std::make_unique<SqliteStore>(SqliteStore::fileIn(m_dir.path().string()));
        } else {
            m_store = std::make_unique<PgStore>(PgTestServer::newDatabase());
        }
        m_company = m_store->createCompany("Boutique");
    }

    // Pushed as the device sends them: checked first, then the rules of the user.
    PushOutcome pushAs(std::int64_t user, const std::vector<std::pair<std::string, json>>& rows) {
        const auto now = parseIsoTime("2026-12-14T20:00:00.000Z").value();
        std::vector<SyncRow> checked;
        for (const auto& [table, row] : rows) {
            auto c = checkPushedRow(table, row, now);
            EXPECT_TRUE(c.row) << table << " " << c.reason;
            if (c.row) checked.push_back(*c.row);
        }
        return m_store->applyPush(m_company, checked, PushRules(user == kManager, now, user));
    }

    json stored(const std::string& table, const std::string& id) {
        for (const auto& row : m_store->pull(m_company, std::nullopt).rows) {
            if (row.table == table && row.id == id) return json::parse(row.json);
        }
        return nullptr;
    }

    TempDir m_dir;
    std::unique_ptr<Store> m_store;
    std::int64_t m_company = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, CashSessionStore, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

std::string reasonOf(const std::vector<RefusedRow>& rows, const std::string& id) {
    for (const auto& r : rows) {
        if (r.id == id) return r.reason;
    }
    return "";
}

bool has(const std::vector<SyncRow>& rows, const std::string& table, const std::string& id) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const SyncRow& r) { return r.table == table && r.id == id; });
}

// A whole day offline goes up in one push: the session opened and closed, and its
// movements with it. They are the cashier's, and stay so whatever the device says.
TEST_P(CashSessionStore, ADayOfflineGoesUpWholeAndTheSessionIsItsOpeners) {
    json forged = sessionRow("s1", "t1", "Jo", true);
    forged[kCashOwnerField] = kOtherCashier;
    const auto outcome = pushAs(
        kCashier, {{"sessions_caisse", forged}, {"mouvements_caisse", movementRow("m1", "s1")}});
    EXPECT_TRUE(outcome.refused.empty()) << outcome.refused.front().reason;
    EXPECT_EQ(outcome.accepted.size(), 2U);
    EXPECT_EQ(stored("sessions_caisse", "s1").value(kCashOwnerField, 0), kCashier);
    EXPECT_EQ(stored("mouvements_caisse", "m1").value(kCashOwnerField, 0), kCashier);
    EXPECT_EQ(stored("sessions_caisse", "s1").value("ecart", 0.0), -250.0);
}

// What each user may do to a session and its movements, against what is stored.
TEST_P(CashSessionStore, OnlyTheOpenerOrAManagerClosesAndAClosedSessionNeverChanges) {
    ASSERT_TRUE(
        pushAs(kCashier, {{"sessions_caisse", sessionRow("s1", "t1", "Jo")}}).refused.empty());

    // Another cashier neither closes it nor adds to it: the stored session comes back.
    auto other = pushAs(kOtherCashier, {{"sessions_caisse", sessionRow("s1", "t1", "Jo", true)},
                                        {"mouvements_caisse", movementRow("m2", "s1")}});
    EXPECT_TRUE(has(other.stale, "sessions_caisse", "s1"));
    EXPECT_NE(reasonOf(other.overruled, "s1"), "");
    EXPECT_EQ(reasonOf(other.refused, "m2"), "session de caisse d’un autre utilisateur");
    EXPECT_EQ(stored("sessions_caisse", "s1").value("statut", ""), "OUVERTE");

    // The opener adds a movement and closes it; the opening fields stay as opened.
    json closing = sessionRow("s1", "t1", "Jo", true);
    closing["fond_caisse"] = 5.0;
    const auto own = pushAs(
        kCashier, {{"mouvements_caisse", movementRow("m1", "s1")}, {"sessions_caisse", closing}});
    EXPECT_TRUE(own.refused.empty());
    EXPECT_EQ(stored("sessions_caisse", "s1").value("statut", ""), "FERMEE");
    EXPECT_EQ(stored("sessions_caisse", "s1").value("fond_caisse", 0.0), 1000.0);
    EXPECT_TRUE(has(own.stale, "sessions_caisse", "s1"));

    // Closed: nobody changes it or adds to it, a manager neither; a replay is taken.
    for (const std::int64_t user : {kCashier, kManager}) {
        SCOPED_TRACE(user);
        json reopened = sessionRow("s1", "t1", "Jo");
        const auto after =
            pushAs(user, {{"sessions_caisse", reopened},
                          {"mouvements_caisse", movementRow("late" + std::to_string(user), "s1")},
                          {"mouvements_caisse", movementRow("m1", "s1", 999.0)}});
        EXPECT_EQ(reasonOf(after.overruled, "s1"),
                  "session de caisse fermée : elle ne change plus");
        EXPECT_EQ(reasonOf(after.refused, "late" + std::to_string(user)),
                  "session de caisse fermée : plus aucun mouvement");
        EXPECT_EQ(reasonOf(after.overruled, "m1"),
                  "mouvement de caisse déjà enregistré : il ne change plus");
        EXPECT_TRUE(has(after.stale, "mouvements_caisse", "m1"));
        EXPECT_EQ(stored("sessions_caisse", "s1").value("statut", ""), "FERMEE");
        EXPECT_EQ(stored("mouvements_caisse", "m1").value("montant", 0.0), 300.0);
    }
    const auto replay = pushAs(kCashier, {{"sessions_caisse", sessionRow("s1", "t1", "Jo", true)}});
    EXPECT_TRUE(replay.refused.empty());
    EXPECT_TRUE(replay.overruled.empty());

    // A movement of a session the service never got waits on its device.
    EXPECT_EQ(
        reasonOf(pushAs(kCashier, {{"mouvements_caisse", movementRow("m9", "nowhere")}}).refused,
                 "m9"),
        "session de caisse inconnue du service");
}

TEST_P(CashSessionStore, AManagerClosesACashiersSessionAndAddsToIt) {
    ASSERT_TRUE(
        pushAs(kCashier, {{"sessions_caisse", sessionRow("s1", "t1", "Jo")}}).refused.empty());
    const auto outcome =
        pushAs(kManager, {{"mouvements_caisse", movementRow("m1", "s1")},
                          {"sessions_caisse", sessionRow("s1", "t1", "Jo", true)}});
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_EQ(stored("sessions_caisse", "s1").value("statut", ""), "FERMEE");
    EXPECT_EQ(stored("sessions_caisse", "s1").value(kCashOwnerField, 0), kCashier);
    EXPECT_EQ(stored("mouvements_caisse", "m1").value(kCashOwnerField, 0), kCashier);
}

TEST_P(CashSessionStore, OnlyAManagerSetsTheShopsChoice) {
    EXPECT_EQ(reasonOf(pushAs(kCashier, {{"parametres_caisse", settingRow(1)}}).refused,
                       "gerer_sessions"),
              "réglage de la caisse réservé aux gérants");
    ASSERT_TRUE(pushAs(kManager, {{"parametres_caisse", settingRow(1)}}).refused.empty());
    // A cashier's till that turned it off gets the manager's setting back.
    const auto off =
        pushAs(kCashier, {{"parametres_caisse", settingRow(0, "2026-12-14T09:00:00.000")}});
    EXPECT_EQ(reasonOf(off.overruled, "gerer_sessions"),
              "réglage de la caisse réservé aux gérants");
    EXPECT_TRUE(has(off.stale, "parametres_caisse", "gerer_sessions"));
    EXPECT_EQ(stored("parametres_caisse", "gerer_sessions").value("valeur", -1), 1);
    // Its replay of the stored setting is taken as it is.
    EXPECT_TRUE(pushAs(kCashier, {{"parametres_caisse", settingRow(1)}}).overruled.empty());
}

// The rows as a device sends them, checked before any rule.
TEST(CashSessionRows, AreCheckedLikeTheOtherTables) {
    struct Case {
        const char* table;
        json row;
        const char* reason;  // "" when taken
    };
    json badStatus = sessionRow("s", "t", "Jo");
    badStatus["statut"] = "PERDUE";
    json closedWithoutTime = sessionRow("s", "t", "Jo");
    closedWithoutTime["statut"] = "FERMEE";
    json negativeFloat = sessionRow("s", "t", "Jo");
    negativeFloat["fond_caisse"] = -1.0;
    json badKind = movementRow("m", "s");
    badKind["type"] = "CADEAU";
    json negativeAmount = movementRow("m", "s", -5.0);
    json sale = saleRow("v1");
    sale["session_id"] = 42;
    const Case cases[] = {
        {"sessions_caisse", sessionRow("s", "t", "Jo"), ""},
        {"sessions_caisse", sessionRow("s", "t", "Jo", true), ""},
        {"sessions_caisse", badStatus, "statut : « OUVERTE » ou « FERMEE » attendu"},
        {"sessions_caisse", closedWithoutTime, "colonne obligatoire absente : fermee_le"},
        {"sessions_caisse", negativeFloat,
         "fond_caisse : hors limites (entre 0 et 1 000 000 000 000)"},
        {"mouvements_caisse", movementRow("m", "s"), ""},
        {"mouvements_caisse", badKind,
         "type : « ENTREE », « SORTIE », « REMBOURSEMENT », « DETTE_CLIENT » ou "
         "« PAIEMENT_FOURNISSEUR » attendu"},
        {"mouvements_caisse", negativeAmount,
         "montant : hors limites (entre 0 et 1 000 000 000 000)"},
        {"ventes", sale,
         "session_id : identifiant attendu (lettres, chiffres, « - », « _ », « . »)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.table) + " " + k.row.dump());
        const auto checked = checkPushedRow(k.table, k.row, currentTimeMs());
        EXPECT_EQ(checked.reason, k.reason);
    }
}

// Ids of a table's rows in a pull answer; an addition's table without rows is left out.
std::vector<std::string> idsIn(const json& answer, const std::string& table) {
    std::vector<std::string> ids;
    for (const auto& row : answer.at("data").value(table, json::array())) {
        ids.push_back(row.at("id").get<std::string>());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

class CashSessionService : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        const auto company = addCompany("Boutique A");
        addUser(company, "gerant", "mot-de-passe-g", "admin", "Marie");
        addUser(company, "jo", "mot-de-passe-jo", "caissier", "Jo");
        addUser(company, "ana", "mot-de-passe-ana", "caissier", "Ana");
        m_manager = loginToken("gerant", "mot-de-passe-g");
        m_jo = loginToken("jo", "mot-de-passe-jo");
        m_ana = loginToken("ana", "mot-de-passe-ana");
    }
    std::string m_manager;
    std::string m_jo;
    std::string m_ana;
};

// Each cashier's till gets its own sessions back and the shop's setting; the manager's
// gets every till's, to read the whole shop.
TEST_F(CashSessionService, ACashierPullsOwnSessionsAndAManagerEveryTills) {
    // A shop that does not use them gets the answers it always got.
    EXPECT_EQ(pull(m_jo).json()["data"].size(), kSyncTables.size());
    EXPECT_EQ(
        push(m_jo, json{{"ventes", json::array({saleRow("v1")})}}).json()["synced_ids"].size(),
        kFlaggedTables.size());
    ASSERT_EQ(push(m_manager, json{{"parametres_caisse", json::array({settingRow(1)})}}).status,
              200);
    const auto jo =
        push(m_jo, json{{"sessions_caisse", json::array({sessionRow("sj", "t1", "Jo")})},
                        {"mouvements_caisse", json::array({movementRow("mj", "sj")})}});
    ASSERT_EQ(jo.status, 200) << jo.body;
    EXPECT_EQ(jo.json()["synced_ids"]["sessions_caisse"], json::array({"sj"}));
    EXPECT_EQ(jo.json()["synced_ids"]["mouvements_caisse"], json::array({"mj"}));
    ASSERT_EQ(
        push(m_ana, json{{"sessions_caisse", json::array({sessionRow("sa", "t2", "Ana")})}}).status,
        200);

    for (const auto& [token, sessions, movements] :
         {std::tuple{m_jo, std::vector<std::string>{"sj"}, std::vector<std::string>{"mj"}},
          std::tuple{m_ana, std::vector<std::string>{"sa"}, std::vector<std::string>{}},
          std::tuple{m_manager, std::vector<std::string>{"sj", "sa"},
                     std::vector<std::string>{"mj"}}}) {
        const auto answer = pull(token).json();
        auto expected = sessions;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(idsIn(answer, "sessions_caisse"), expected);
        EXPECT_EQ(idsIn(answer, "mouvements_caisse"), movements);
        EXPECT_EQ(idsIn(answer, "parametres_caisse"), std::vector<std::string>{"gerer_sessions"});
    }
}

// Served as a service from before the sessions, it neither takes nor lists their tables.
TEST_F(CashSessionService, AnOlderServiceNeitherTakesNorListsTheTables) {
    m_announceExtensions = false;
    restart(RateLimits{});
    const auto pushed =
        push(m_jo, json{{"sessions_caisse", json::array({sessionRow("sj", "t1", "Jo")})}});
    ASSERT_EQ(pushed.status, 200);
    EXPECT_FALSE(pushed.json()["synced_ids"].contains("sessions_caisse"));
    EXPECT_FALSE(pull(m_jo).json()["data"].contains("sessions_caisse"));
    m_announceExtensions = true;
    restart(RateLimits{});
    EXPECT_TRUE(pull(m_manager).json()["data"]["sessions_caisse"].empty());
}

}  // namespace
}  // namespace zivora::server::testing
