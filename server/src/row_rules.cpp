/*
 * Checks rows pushed by devices against per-table column rules and turns each into the JSON text
 * the service stores. It then decides, for the pushing user's role, whether that row is written,
 * kept as stored, refused or ignored. checkPushedRow runs first: it validates the id, the keys and
 * the scalar values, then each column's type and range, the table's enumerations and barcodes. It
 * also drops the cash owner field, corrects `updated_at` against a ShopClock, and sets or removes
 * `is_synced`. PushRules then weighs that checked row against the stored JSON text: the cash
 * tables go through forCash, the others through forManager or forCashier. Both stages read time
 * from a ShopClock built by serviceClock or deviceClock.
 */
#include "row_rules.h"

#include "server_time.h"
#include "sync_tables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

namespace zivora::server {

using nlohmann::json;

namespace {

// isWellFormedId refuses longer ids; a 36-character UUID fits.
constexpr std::size_t kMaxIdLength = 64;
// Checked before any key is examined, so a row with more than 100 keys is refused without walking
// them.
constexpr std::size_t kMaxRowKeys = 100;
constexpr std::size_t kMaxKeyLength = 64;

using T = ColumnType;

// Bounds are doubles because inRange compares every value as a double; 1e12 and 1e6 are exact in a
// double, so the limits themselves are not rounded.
constexpr auto kQuantity = static_cast<double>(kMaxMovementQuantity);
constexpr auto kStock = static_cast<double>(kMaxStock);
// A movement's sign comes from its type: its quantity is never negative.
constexpr NumberRange kMovementRange{0, kQuantity};
// A sale line's quantity may be negative, up to one movement's size either way; forCashier decides
// who may push such lines.
constexpr NumberRange kLineRange{-kQuantity, kQuantity};
// Stock may go below zero, bounded symmetrically.
constexpr NumberRange kStockRange{-kStock, kStock};
constexpr NumberRange kAmountRange{-kMaxAmount, kMaxAmount};
// Orders and counts start at zero.
constexpr NumberRange kCountRange{0, static_cast<double>(kMaxCount)};
// Zero up to the largest amount: used for credit limits, the till's float, counted cash and cash
// movement amounts.
constexpr NumberRange kLimitRange{0, kMaxAmount};

// Built once on first call: a function-local static is initialised thread-safely. The string_view
// keys and names point at literals, so they outlive every caller. Each entry is name, type,
// required, then an optional range. A table not listed here gets no column checks at all.
const std::map<std::string_view, std::vector<ColumnRule>>& allRules() {
    static const std::map<std::string_view, std::vector<ColumnRule>> rules = {
        {"produits",
         {{"id", T::id, true},
          {"nom", T::text, true},
          {"prix_achat", T::real, true, kAmountRange},
          {"prix_vente", T::real, true, kAmountRange},
          {"quantite_stock", T::integer, true, kStockRange},
          {"unite", T::text, false},
          {"prix_par_3", T::real, false, kAmountRange},
          {"prix_par_12", T::real, false, kAmountRange},
          {"promo_group", T::text, false},
          {"promo_price_for_3", T::real, false, kAmountRange},
          {"code_barre", T::text, false},
          {"created_at", T::localTime, true},
          {"updated_at", T::localTime, true}}},
        {"mouvements_stock",
         {{"id", T::id, true},
          {"produit_id", T::id, true},
          {"type", T::text, true},
          {"quantite", T::integer, true, kMovementRange},
          {"date", T::localTime, true}}},
        {"ventes",
         {{"id", T::id, true},
          {"type", T::text, true},
          {"total", T::real, true, kAmountRange},
          {"montant_paye", T::real, true, kAmountRange},
          {"solde_restant", T::real, true, kAmountRange},
          {"date", T::localTime, true},
          {"payment_method", T::text, false},
          {"payment_reference", T::text, false},
          {"montant_recu", T::real, false, kAmountRange},
          {"refund_status", T::text, false},
          {"refunded_at", T::localTime, false},
          {"montant_rembourse", T::real, false, kAmountRange},
          {"session_id", T::id, false}}},
        {"vente_paiements",
         {{"id", T::id, true},
          {"vente_id", T::id, true},
          {"payment_method", T::text, true},
          {"montant", T::real, true, kAmountRange},
          {"payment_reference", T::text, false},
          {"sort_order", T::integer, false, kCountRange}}},
        {"vente_details",
         {{"id", T::id, true},
          {"vente_id", T::id, true},
          {"produit_id", T::id, true},
          {"quantite", T::integer, true, kLineRange},
          {"prix_unitaire", T::real, true, kAmountRange},
          {"remise_htg", T::real, false, kAmountRange}}},
        {"fournisseurs",
         {{"id", T::id, true}, {"nom", T::text, true}, {"telephone", T::text, true}}},
        {"dettes_fournisseurs",
         {{"id", T::id, true},
          {"fournisseur_id", T::id, true},
          {"description", T::text, true},
          {"type", T::text, true},
          {"montant_total", T::real, true, kAmountRange},
          {"montant_paye", T::real, true, kAmountRange},
          {"solde_restant", T::real, true, kAmountRange},
          {"date", T::localTime, true}}},
        {"clients",
         {{"id", T::id, true},
          {"nom", T::text, true},
          {"telephone", T::text, true},
          {"plafond_credit", T::real, false, kLimitRange}}},
        {"parametres_caisse",
         {{"id", T::id, true},
          {"valeur", T::integer, true, kCountRange},
          {"updated_at", T::localTime, true}}},
        {"sessions_caisse",
         {{"id", T::id, true},
          {"appareil_id", T::id, true},
          {"appareil_nom", T::text, true},
          {"ouverte_par", T::text, true},
          {"ouverte_le", T::localTime, true},
          {"fond_caisse", T::real, true, kLimitRange},
          {"statut", T::text, true},
          {"fermee_par", T::text, false},
          {"fermee_le", T::localTime, false},
          {"especes_attendues", T::real, false, kAmountRange},
          {"especes_comptees", T::real, false, kLimitRange},
          {"ecart", T::real, false, kAmountRange},
          {"autres_comptes", T::text, false},
          {"updated_at", T::localTime, true}}},
        {"mouvements_caisse",
         {{"id", T::id, true},
          {"session_id", T::id, true},
          {"type", T::text, true},
          {"montant", T::real, true, kLimitRange},
          {"moyen", T::text, false},
          {"motif", T::text, true},
          {"reference_id", T::id, false},
          {"utilisateur", T::text, true},
          {"date", T::localTime, true}}},
        {"dettes_clients",
         {{"id", T::id, true},
          {"client_id", T::id, true},
          {"vente_id", T::id, false},
          {"description", T::text, true},
          {"montant_total", T::real, true, kAmountRange},
          {"montant_paye", T::real, true, kAmountRange},
          {"solde_restant", T::real, true, kAmountRange},
          {"date", T::localTime, true}}},
    };
    return rules;
}

// The French text of each type's expectation; checkPushedRow appends it after "name : " in refusal
// reasons.
const char* expected(ColumnType type) {
    switch (type) {
        case T::text:
            return "texte attendu";
        case T::integer:
            return "entier attendu";
        case T::real:
            return "nombre attendu";
        case T::id:
            return "identifiant attendu (lettres, chiffres, « - », « _ », « . »)";
        case T::localTime:
            return "date-heure attendue (AAAA-MM-JJTHH:MM:SS.mmm)";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// Example: 3 fits real as well as integer, 3.5 fits only real, and "3" fits neither.
bool fits(const json& value, ColumnType type) {
    switch (type) {
        case T::text:
            return value.is_string();
        case T::integer:
            // Above 2^63 - 1 SQLite would keep it as a real.
            return value.is_number_integer() &&
                   !(value.is_number_unsigned() &&
                     value.get<std::uint64_t>() >
                         static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
        // Integers count as reals too; a float must also be finite.
        case T::real:
            return value.is_number() && std::isfinite(value.get<double>());
        case T::id:
            return value.is_string() && isWellFormedId(value.get_ref<const std::string&>());
        case T::localTime:
            return value.is_string() && isLocalTimeText(value.get_ref<const std::string&>());
    }
    return false;
}

// 1000000 as "1 000 000", the way the application writes numbers. Appended digit by
// digit: inserting into the string trips g++ 12's -Wrestrict false alarm at -O3.
std::string grouped(double value) {
    // Truncates toward zero; the bounds in this file are whole numbers, so nothing is lost for
    // them. Trace for 1000000: digits "1000000" (7 long); a space goes before index 1 and index 4,
    // where (7 - i) is a multiple of 3, giving "1 000 000".
    const auto whole = static_cast<long long>(value);
    const std::string digits = std::to_string(whole < 0 ? -whole : whole);
    std::string text = whole < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    return text;
}

// The unsigned branch comes first because is_number_integer is also true for unsigned values, and
// reading one above the int64 maximum as int64 would wrap it to a negative number.
bool inRange(const json& value, const NumberRange& range) {
    if (value.is_number_unsigned()) {
        return static_cast<double>(value.get<std::uint64_t>()) <= range.high &&
               range.low <= static_cast<double>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        const auto v = static_cast<double>(value.get<std::int64_t>());
        return v >= range.low && v <= range.high;
    }
    // Only floats reach here; fits has already refused non-numbers.
    const double v = value.get<double>();
    return v >= range.low && v <= range.high;
}

// Bounds are checked before any character is read, so the later fixed-position reads in
// isLocalTimeText stay inside the view.
bool digits(std::string_view s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) {
        return false;
    }
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                       s.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Assumes digits() already accepted this span; there is no sign or overflow handling, and callers
// read at most four digits.
int number(std::string_view s, std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

// Characters of a UTF-8 text (its bytes other than continuation bytes).
std::size_t characterCount(std::string_view text) {
    // Example: "é" is two bytes, one lead byte and one continuation byte, so it counts as one
    // character.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The row is absent; the id is empty when the row had none that could be read.
CheckedRow refused(std::string id, std::string reason) {
    return CheckedRow{std::nullopt, std::move(id), std::move(reason)};
}

// Returns a reference to the element or to the fallback, so the fallback must outlive its use;
// callers pass a static null.
const json& valueOr(const json& object, const std::string& key, const json& fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : *it;
}

// The names of the fields, other than those listed, whose values differ.
std::vector<std::string> changedFields(const json& stored, const json& pushed,
                                       std::initializer_list<std::string_view> free) {
    // A static null stands in for a missing key, so a key absent on one side and null on the other
    // counts as unchanged. Keys are visited from both rows and deduplicated, and `is_synced` is
    // never reported. Example: stored {a:1,b:2}, pushed {a:1,b:3,c:null} gives ["b"].
    static const json null;
    std::vector<std::string> names;
    auto consider = [&](const std::string& key) {
        if (key == "is_synced" || std::find(free.begin(), free.end(), key) != free.end() ||
            std::find(names.begin(), names.end(), key) != names.end()) {
            return;
        }
        if (valueOr(stored, key, null) != valueOr(pushed, key, null)) {
            names.push_back(key);
        }
    };
    for (const auto& [key, value] : stored.items()) {
        consider(key);
    }
    for (const auto& [key, value] : pushed.items()) {
        consider(key);
    }
    return names;
}

// Example: ["nom", "prix_vente"] becomes "nom, prix_vente"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        out += (out.empty() ? "" : ", ") + n;
    }
    return out;
}

// Only a write carries JSON to store; the other decisions carry just a reason.
RowDecision write(std::string json, std::string reason = {}) {
    return {RowDecision::Action::write, std::move(json), std::move(reason)};
}

RowDecision keepStored(std::string reason) {
    return {RowDecision::Action::keepStored, {}, std::move(reason)};
}

RowDecision refuse(std::string reason) {
    return {RowDecision::Action::refuse, {}, std::move(reason)};
}

RowDecision ignore(std::string reason) {
    return {RowDecision::Action::ignore, {}, std::move(reason)};
}

// False when the key is missing or its value is not a number, so such rows pass the negativity
// checks.
bool negative(const json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_number() && it->get<double>() < 0;
}

}  // namespace

// An unknown table yields a reference to a static empty vector, so callers simply loop over no
// rules.
const std::vector<ColumnRule>& columnRulesOf(std::string_view table) {
    static const std::vector<ColumnRule> none;
    const auto& rules = allRules();
    const auto it = rules.find(table);
    return it == rules.end() ? none : it->second;
}

// Only all-digit codes of 8, 12 or 13 characters have a check digit; any other code gives nullopt,
// and barcodeProblem then accepts it as typed.
std::optional<int> expectedCheckDigit(std::string_view code) {
    if ((code.size() != 8 && code.size() != 12 && code.size() != 13) ||
        !digits(code, 0, code.size())) {
        return std::nullopt;
    }
    // GS1: weights 3, 1, 3, … from the digit left of the check digit leftwards.
    int sum = 0;
    int weight = 3;
    // The decrement happens before the first use, so i starts at the digit left of the check
    // digit. Example EAN-8 "96385074": 7·3 + 0·1 + 5·3 + 8·1 + 3·3 + 6·1 + 9·3 = 86, giving (10 −
    // 6) % 10 = 4, the last digit.
    for (std::size_t i = code.size() - 1; i-- > 0;) {
        sum += (code[i] - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    // The outer % 10 turns a sum ending in 0 into check digit 0 rather than 10.
    return (10 - sum % 10) % 10;
}

// Checks run in order: blank, then length in characters (not bytes), then control bytes, then the
// check digit. The first problem found is the one reported.
std::optional<std::string> barcodeProblem(std::string_view code) {
    if (code.empty() || std::all_of(code.begin(), code.end(), [](char c) {
            return std::isspace(static_cast<unsigned char>(c));
        })) {
        return "vide (null attendu)";
    }
    if (characterCount(code) > kMaxBarcodeLength) {
        return std::to_string(kMaxBarcodeLength) + " caractères au plus";
    }
    if (std::any_of(code.begin(), code.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return "caractères de contrôle interdits";
    }
    // An expected digit exists only when the whole code is digits, so code.back() - '0' is a digit
    // value here.
    if (const auto expected = expectedCheckDigit(code);
        expected && code.back() - '0' != *expected) {
        return "chiffre de contrôle attendu " + std::to_string(*expected);
    }
    return std::nullopt;
}

// Every byte must be a letter, a digit, '-', '_' or '.'; an empty id is refused.
bool isWellFormedId(std::string_view id) {
    return !id.empty() && id.size() <= kMaxIdLength &&
           std::all_of(id.begin(), id.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
                      c == '.';
           });
}

// Months are checked against 1 to 12 and days against 1 to 31 only, so the day is not checked
// against its month. No zone letter is accepted: after the seconds only '.' and digits may follow.
bool isLocalTimeText(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SS then an optional fraction of 1 to 9 digits.
    if (t.size() < 19 || !digits(t, 0, 4) || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' ||
        !digits(t, 8, 2) || t[10] != 'T' || !digits(t, 11, 2) || t[13] != ':' ||
        !digits(t, 14, 2) || t[16] != ':' || !digits(t, 17, 2)) {
        return false;
    }
    const int month = number(t, 5, 2);
    const int day = number(t, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || number(t, 11, 2) > 23 ||
        number(t, 14, 2) > 59 || number(t, 17, 2) > 59) {
        return false;
    }
    if (t.size() == 19) {
        return true;
    }
    // Total lengths 21 to 29 give 1 to 9 fraction digits. Example: "2026-12-14T09:30:00.000" is 23
    // long; a bare trailing '.' (length 20) is refused.
    return t[19] == '.' && t.size() >= 21 && t.size() <= 29 && digits(t, 20, t.size() - 20);
}

// Surrounding whitespace is trimmed and the rest lowercased byte by byte, so " Admin " counts as a
// manager.
bool isManagerRole(std::string_view role) {
    while (!role.empty() && std::isspace(static_cast<unsigned char>(role.front()))) {
        role.remove_prefix(1);
    }
    while (!role.empty() && std::isspace(static_cast<unsigned char>(role.back()))) {
        role.remove_suffix(1);
    }
    std::string lowered(role);
    for (auto& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered == "admin" || lowered == "super_admin";
}

// No device offset is known: the present is the service's UTC time, nothing is shifted, and the
// full five-minute margin applies.
ShopClock serviceClock(std::int64_t serviceNowMs) {
    return ShopClock{serviceNowMs, 0, kFutureMarginMs};
}

ShopClock deviceClock(std::int64_t serviceNowMs, std::int64_t deviceNowMs) {
    constexpr std::int64_t kQuarterHour = 15 * 60 * 1000;
    constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;
    std::int64_t offset = 0;
    // __builtin_sub_overflow reports overflow instead of wrapping, so extreme device times fall
    // back to the service clock like any offset beyond a day.
    if (__builtin_sub_overflow(deviceNowMs, serviceNowMs, &offset) || offset > kDay ||
        offset < -kDay) {
        return serviceClock(serviceNowMs);
    }
    // Adding or subtracting half a quarter before the truncating division rounds to the nearest
    // quarter hour. Example: offset −10 796 000 ms (three hours behind, 4 s fast) gives zone −10
    // 800 000 and error 4 000.
    const std::int64_t zone =
        (offset >= 0 ? (offset + kQuarterHour / 2) : (offset - kQuarterHour / 2)) / kQuarterHour *
        kQuarterHour;
    const std::int64_t error = offset - zone;
    // A second either way is a request in flight, not a clock to correct.
    return ShopClock{serviceNowMs + zone, std::abs(error) > 1000 ? error : 0, 2000};
}

// For callers with no device time: the service clock with its margin.
CheckedRow checkPushedRow(std::string_view table, const json& row, std::int64_t nowMs) {
    return checkPushedRow(table, row, serviceClock(nowMs));
}

CheckedRow checkPushedRow(std::string_view table, const json& row, const ShopClock& clock) {
    if (!row.is_object()) {
        return refused({}, "ligne invalide : objet attendu");
    }
    std::string id;
    // The id is checked first so that every later refusal can name the row.
    if (const auto it = row.find("id");
        it != row.end() && it->is_string() && isWellFormedId(it->get_ref<const std::string&>())) {
        id = it->get<std::string>();
    } else {
        return refused({}, "id : " + std::string(expected(T::id)));
    }
    if (row.size() > kMaxRowKeys) {
        return refused(id, "trop de colonnes");
    }
    // Values are copied into a fresh object; its keys come out sorted when dumped.
    json stored = json::object();
    for (const auto& [key, value] : row.items()) {
        // Keys may hold only letters, digits and '_', and be 1 to 64 characters long.
        if (key.empty() || key.size() > kMaxKeyLength ||
            !std::all_of(key.begin(), key.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            })) {
            return refused(id, "nom de colonne invalide");
        }
        // Both stores must read back what they take: PostgreSQL's JSON has no NUL.
        if (value.is_string() &&
            value.get_ref<const std::string&>().find('\0') != std::string::npos) {
            return refused(id, key + " : caractère nul interdit");
        }
        // Columns this service does not know (a newer device) travel as they are, but a
        // table row holds scalars only.
        if (value.is_structured() || value.is_binary() ||
            (value.is_number_float() && !std::isfinite(value.get<double>()))) {
            return refused(id, key + " : valeur simple attendue");
        }
        stored[key] = value;
    }
    // A null value counts as absent, so a required column sent as null is refused. A table without
    // rules skips this loop.
    for (const auto& rule : columnRulesOf(table)) {
        const std::string name(rule.name);
        const auto it = stored.find(name);
        if (it == stored.end() || it->is_null()) {
            if (rule.required) {
                return refused(id, "colonne obligatoire absente : " + name);
            }
            continue;
        }
        if (!fits(*it, rule.type)) {
            return refused(id, name + " : " + expected(rule.type));
        }
        if (rule.range && !inRange(*it, *rule.range)) {
            return refused(id, name + " : hors limites (entre " + grouped(rule.range->low) +
                                   " et " + grouped(rule.range->high) + ")");
        }
    }
    if (table == "produits") {
        if (const auto it = stored.find("code_barre"); it != stored.end() && it->is_string()) {
            if (auto problem = barcodeProblem(it->get_ref<const std::string&>())) {
                return refused(id, "code_barre : " + *problem);
            }
        }
    }
    // `type` is required text by the rules above, so operator[] finds it here rather than
    // inserting a null.
    if (table == "mouvements_stock" && stored["type"] != "ENTREE" && stored["type"] != "SORTIE") {
        return refused(id, "type : « ENTREE » ou « SORTIE » attendu");
    }
    if (table == "sessions_caisse") {
        if (stored["statut"] != "OUVERTE" && stored["statut"] != "FERMEE") {
            return refused(id, "statut : « OUVERTE » ou « FERMEE » attendu");
        }
        // The rules list `fermee_le` as optional; a closed session must still have it.
        if (const auto closedAt = stored.find("fermee_le");
            stored["statut"] == "FERMEE" && (closedAt == stored.end() || closedAt->is_null())) {
            return refused(id, "colonne obligatoire absente : fermee_le");
        }
    }
    if (table == "mouvements_caisse") {
        static const std::array<std::string_view, 5> kinds = {
            "ENTREE", "SORTIE", "REMBOURSEMENT", "DETTE_CLIENT", "PAIEMENT_FOURNISSEUR"};
        // The column rules already made `type` a string, so get cannot throw here.
        const std::string type = stored["type"].get<std::string>();
        if (std::find(kinds.begin(), kinds.end(), type) == kinds.end()) {
            return refused(id,
                           "type : « ENTREE », « SORTIE », « REMBOURSEMENT », « DETTE_CLIENT » "
                           "ou « PAIEMENT_FOURNISSEUR » attendu");
        }
    }
    // The owner of a session is the service's to say.
    if (table == "sessions_caisse" || table == "mouvements_caisse") {
        // forCash later fills this field from the stored row, the pushed session, or the pushing
        // user.
        stored.erase(kCashOwnerField);
    }
    bool timeReplaced = false;
    // The clock error is taken off first, then the result is clamped to the present. Example: with
    // shiftMs 4000 the edit moves 4 s earlier; if it is still past nowMs plus the margin, it
    // becomes nowMs's text. An unparsable time is left as sent.
    if (const auto it = stored.find("updated_at"); it != stored.end() && it->is_string()) {
        auto when = parseIsoTime(it->get<std::string>());
        const auto localText = [](std::int64_t ms) {
            std::string text = isoTimeText(ms);
            text.pop_back();  // the devices' form: no zone letter
            return text;
        };
        // The edit at the time a right clock would have shown.
        if (when && clock.shiftMs != 0) {
            *when -= clock.shiftMs;
            *it = localText(*when);
            timeReplaced = true;
        }
        if (when && *when > clock.nowMs + clock.marginMs) {
            *it = localText(clock.nowMs);
            timeReplaced = true;
        }
    }
    // Whatever a device sends, the service's copy of a flagged row is the synchronised one.
    if (isFlaggedTable(table)) {
        stored["is_synced"] = 1;
    } else {
        stored.erase("is_synced");
    }
    return CheckedRow{SyncRow{std::string(table), id, stored.dump()}, id, {}, timeReplaced};
}

std::string withoutNulCharacters(const std::string& rowJson) {
    if (rowJson.find("\\u0000") == std::string::npos) {
        return rowJson;
    }
    // Parsing does not throw; a text that is not a JSON object is returned as it was.
    json row = json::parse(rowJson, nullptr, false);
    if (!row.is_object()) {
        return rowJson;
    }
    // Only the top-level string values are cleaned; row values are scalars.
    for (auto& [key, value] : row.items()) {
        if (value.is_string()) {
            auto& text = value.get_ref<std::string&>();
            std::erase(text, '\0');
        }
    }
    return row.dump();
}

bool PushRules::olderThanStored(const json& stored, const json& pushed) const {
    const auto s = stored.find("updated_at");
    const auto p = pushed.find("updated_at");
    // With either time missing or not text, the pushed row is never older, so it is written.
    if (s == stored.end() || p == pushed.end() || !s->is_string() || !p->is_string()) {
        return false;
    }
    // A stored time from a clock far ahead (kept before this check existed) wins nothing.
    const auto storedMs = parseIsoTime(s->get<std::string>());
    // An unparsable stored time, or one past nowMs plus the margin, likewise lets the pushed row
    // through.
    if (!storedMs || *storedMs > m_clock.nowMs + m_clock.marginMs) {
        return false;
    }
    // Local ISO texts of one shop compare in time order as text.
    return p->get<std::string>() < s->get<std::string>();
}

RowDecision PushRules::operator()(const SyncRow& pushed,
                                  const std::optional<std::string>& stored) const {
    // The cash tables follow their own rules for every role; all other tables are split by role.
    if (pushed.table == "parametres_caisse" || pushed.table == "sessions_caisse" ||
        pushed.table == "mouvements_caisse") {
        return forCash(pushed, stored);
    }
    return m_manager ? forManager(pushed, stored) : forCashier(pushed, stored);
}

RowDecision PushRules::forCash(const SyncRow& pushed,
                               const std::optional<std::string>& stored) const {
    const std::string& table = pushed.table;
    // A stored row's absence leaves s null; an unreadable pushed or stored text is refused.
    json p = json::parse(pushed.json, nullptr, false);
    const json s = stored ? json::parse(*stored, nullptr, false) : json();
    if (!p.is_object() || (stored && !s.is_object())) {
        return refuse("ligne illisible");
    }
    static const json null;
    // Compares every field except `is_synced`, treating absent and null alike.
    const auto sameAsStored = [&](const json& row) { return changedFields(s, row, {}).empty(); };
    // A manager's change follows the time rule. A cashier may not create the setting, and may only
    // re-push it unchanged; any other change keeps the stored value.
    if (table == "parametres_caisse") {
        if (m_manager) {
            return forManager(pushed, stored);
        }
        if (!stored) {
            return refuse("réglage de la caisse réservé aux gérants");
        }
        return sameAsStored(p) ? write(pushed.json)
                               : keepStored("réglage de la caisse réservé aux gérants");
    }
    if (table == "sessions_caisse") {
        if (!stored) {
            // A new session is the pushing user's.
            p[kCashOwnerField] = m_userId;
            return write(p.dump());
        }
        // The owner always comes from the stored row, so a device's value never counts in the
        // comparison or the write.
        const json& owner = valueOr(s, kCashOwnerField, null);
        p[kCashOwnerField] = owner;
        if (sameAsStored(p)) {
            return write(p.dump());
        }
        if (valueOr(s, "statut", null) == "FERMEE") {
            return keepStored("session de caisse fermée : elle ne change plus");
        }
        if (!m_manager && owner != json(m_userId)) {
            return keepStored(
                "session de caisse d’un autre utilisateur : il la ferme lui-même, "
                "ou un gérant");
        }
        // Closing fills in the closing fields; who opened it, where, when and with what
        // float stay as opened.
        static constexpr std::array<std::string_view, 8> closing = {
            "statut",           "fermee_par", "fermee_le",      "especes_attendues",
            "especes_comptees", "ecart",      "autres_comptes", "updated_at"};
        // Starts from the stored session and takes only the closing fields from the push; a
        // closing field the push lacks becomes null. Example: a close that also moves fond_caisse
        // from 500 to 600 is written with 500, and the reason names fond_caisse.
        json merged = s;
        for (const auto field : closing) {
            const std::string name(field);
            merged[name] = valueOr(p, name, null);
        }
        const auto kept = changedFields(merged, p, {});
        return write(merged.dump(), kept.empty()
                                        ? std::string()
                                        : "champs de l’ouverture conservés : " + joined(kept));
    }
    // A cash movement.
    if (stored) {
        // A movement already stored may only be re-pushed unchanged, with the stored owner.
        json withOwner = p;
        withOwner[kCashOwnerField] = valueOr(s, kCashOwnerField, null);
        return sameAsStored(withOwner) ? write(withOwner.dump())
                                       : keepStored(
                                             "mouvement de caisse déjà enregistré : il ne "
                                             "change plus");
    }
    if (!pushed.cashSession) {
        return refuse("session de caisse inconnue du service");
    }
    if (pushed.sessionClosedBefore) {
        return refuse("session de caisse fermée : plus aucun mouvement");
    }
    const json session = json::parse(*pushed.cashSession, nullptr, false);
    // An unreadable session gives a null owner, which never equals a user id, so only a manager
    // can add the movement; it is then written with that null owner.
    const json owner = session.is_object() ? valueOr(session, kCashOwnerField, null) : null;
    if (!m_manager && owner != json(m_userId)) {
        return refuse("session de caisse d’un autre utilisateur");
    }
    p[kCashOwnerField] = owner;
    return write(p.dump());
}

RowDecision PushRules::forManager(const SyncRow& pushed,
                                  const std::optional<std::string>& stored) const {
    // An unreadable stored or pushed text is not compared and the push is written.
    if (stored) {
        const json s = json::parse(*stored, nullptr, false);
        const json p = json::parse(pushed.json, nullptr, false);
        if (s.is_object() && p.is_object() && olderThanStored(s, p)) {
            return keepStored({});
        }
    }
    return write(pushed.json);
}

RowDecision PushRules::forCashier(const SyncRow& pushed,
                                  const std::optional<std::string>& stored) const {
    const json p = json::parse(pushed.json, nullptr, false);
    const std::string& table = pushed.table;
    if (!stored) {
        if (table == "produits") {
            return refuse("création de produit réservée aux gérants");
        }
        // A sale takes stock out; anything that brings stock in (an entry, a purchase, a
        // refund) is a manager's.
        if (table == "mouvements_stock" && p.value("type", "") != "SORTIE") {
            return refuse("entrée de stock réservée aux gérants");
        }
        // Taking money or goods back out of a sale already recorded is a refund, a
        // manager's; the till gets the sale as stored.
        if (pushed.ofStoredSale && table == "vente_details" &&
            (negative(p, "quantite") || negative(p, "prix_unitaire"))) {
            return ignore("ligne négative sur une vente déjà enregistrée : réservée aux gérants");
        }
        if (pushed.ofStoredSale && table == "vente_paiements" && negative(p, "montant")) {
            return ignore("paiement négatif sur une vente déjà enregistrée : réservé aux gérants");
        }
        // A new sale may not carry any refund field; montant_rembourse may only be absent, null or
        // 0.
        if (table == "ventes") {
            static const json null;
            const json& refunded = valueOr(p, "montant_rembourse", null);
            if (!valueOr(p, "refund_status", null).is_null() ||
                !valueOr(p, "refunded_at", null).is_null() ||
                (refunded.is_number() && refunded.get<double>() != 0)) {
                return refuse("remboursement réservé aux gérants");
            }
        }
        return write(pushed.json);
    }
    json s = json::parse(*stored, nullptr, false);
    if (!s.is_object() || !p.is_object()) {
        return write(pushed.json);
    }
    if (table == "produits") {
        // A cashier's sale changes a product's stock and time, nothing else of it.
        const auto refusedFields = changedFields(s, p, {"quantite_stock", "updated_at"});
        const std::string reason =
            refusedFields.empty()
                ? std::string()
                : "champs réservés aux gérants conservés : " + joined(refusedFields);
        // An older push keeps the whole stored product, stock included, with the same reason.
        if (olderThanStored(s, p)) {
            return keepStored(reason);
        }
        json merged = s;
        // quantite_stock and updated_at are required product columns, so at() finds them in a
        // checked row.
        merged["quantite_stock"] = p.at("quantite_stock");
        merged["updated_at"] = p.at("updated_at");
        return write(merged.dump(), reason);
    }
    static const std::map<std::string_view, const char*> storedOnly = {
        {"mouvements_stock",
         "mouvement de stock déjà enregistré : modification réservée aux "
         "gérants"},
        {"ventes", "vente déjà enregistrée : modification réservée aux gérants"},
        {"vente_details", "ligne de vente déjà enregistrée : modification réservée aux gérants"},
        {"vente_paiements", "paiement déjà enregistré : modification réservée aux gérants"},
        {"dettes_clients", "paiement de dette client réservé aux gérants"},
        {"dettes_fournisseurs", "paiement de dette fournisseur réservé aux gérants"},
    };
    // For these tables any difference at all keeps the stored row; an identical re-push, like
    // every other table, goes to the manager's time rule.
    if (const auto it = storedOnly.find(table); it != storedOnly.end() && s != p) {
        return keepStored(it->second);
    }
    return forManager(pushed, stored);
}

}  // namespace zivora::server
