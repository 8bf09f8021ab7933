/*
 * Holds the local database's schema as fixed lists: the create text of each table by name, columns
 * added to existing tables later, the tables flagged by is_synced, the indexes, and the tables
 * that sync. Each list is a function-local static built on its first call and returned by
 * reference, so the reference stays valid for the program's life. The sales summary's triggers and
 * sums read columns of ventes, vente_details and dettes_clients, so renaming or retyping those
 * columns also means changing the summary and raising its version.
 */
#include "data/database/schema.h"

namespace zivora::schema {

namespace {
const char* const kProduits = R"(CREATE TABLE produits (
  id TEXT PRIMARY KEY,
  nom TEXT NOT NULL UNIQUE,
  prix_achat REAL NOT NULL,
  prix_vente REAL NOT NULL,
  quantite_stock INTEGER NOT NULL,
  unite TEXT,
  prix_par_3 REAL,
  prix_par_12 REAL,
  promo_group TEXT,
  promo_price_for_3 REAL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  is_synced INTEGER NOT NULL DEFAULT 0
))";

const char* const kMouvements = R"(CREATE TABLE mouvements_stock (
  id TEXT PRIMARY KEY,
  produit_id TEXT NOT NULL,
  type TEXT NOT NULL,
  quantite INTEGER NOT NULL,
  date TEXT NOT NULL,
  is_synced INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (produit_id) REFERENCES produits (id)
))";

// The summary reads id, type, total, solde_restant and date, and takes the first ten characters of
// date as its day, so a date stored as "2025-03-01T10:00" counts under "2025-03-01".
const char* const kVentes = R"(CREATE TABLE ventes (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  total REAL NOT NULL,
  montant_paye REAL NOT NULL,
  solde_restant REAL NOT NULL,
  date TEXT NOT NULL,
  is_synced INTEGER NOT NULL DEFAULT 0,
  payment_method TEXT,
  payment_reference TEXT,
  montant_recu REAL,
  refund_status TEXT,
  refunded_at TEXT,
  montant_rembourse REAL
))";

const char* const kVentePaiements = R"(CREATE TABLE vente_paiements (
  id TEXT PRIMARY KEY,
  vente_id TEXT NOT NULL,
  payment_method TEXT NOT NULL,
  montant REAL NOT NULL,
  payment_reference TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  is_synced INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (vente_id) REFERENCES ventes (id)
))";

// The summary counts each line under its sale's day and type, summing quantite and quantite ×
// prix_unitaire; a quantite stored as non-integer text or real makes readProductSums return null
// and leaves the sums to SQLite.
const char* const kVenteDetails = R"(CREATE TABLE vente_details (
  id TEXT PRIMARY KEY,
  vente_id TEXT NOT NULL,
  produit_id TEXT NOT NULL,
  quantite INTEGER NOT NULL,
  prix_unitaire REAL NOT NULL,
  remise_htg REAL,
  FOREIGN KEY (vente_id) REFERENCES ventes (id),
  FOREIGN KEY (produit_id) REFERENCES produits (id)
))";

const char* const kFournisseurs = R"(CREATE TABLE fournisseurs (
  id TEXT PRIMARY KEY,
  nom TEXT NOT NULL,
  telephone TEXT NOT NULL
))";

const char* const kDettesFournisseurs = R"(CREATE TABLE dettes_fournisseurs (
  id TEXT PRIMARY KEY,
  fournisseur_id TEXT NOT NULL,
  description TEXT NOT NULL,
  type TEXT NOT NULL,
  montant_total REAL NOT NULL,
  montant_paye REAL NOT NULL,
  solde_restant REAL NOT NULL,
  date TEXT NOT NULL,
  is_synced INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (fournisseur_id) REFERENCES fournisseurs (id)
))";

const char* const kClients = R"(CREATE TABLE clients (
  id TEXT PRIMARY KEY,
  nom TEXT NOT NULL,
  telephone TEXT NOT NULL
))";

// vente_id may be null: such a debt counts under no client in the summary. A debt naming a sale
// counts that whole sale under its client, so two debts of one client on a sale of total 100 give
// that client 2 sales and 200.
const char* const kDettesClients = R"(CREATE TABLE dettes_clients (
  id TEXT PRIMARY KEY,
  client_id TEXT NOT NULL,
  vente_id TEXT,
  description TEXT NOT NULL,
  montant_total REAL NOT NULL,
  montant_paye REAL NOT NULL,
  solde_restant REAL NOT NULL,
  date TEXT NOT NULL,
  is_synced INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (client_id) REFERENCES clients (id),
  FOREIGN KEY (vente_id) REFERENCES ventes (id)
))";

// The CHECK lets the table hold at most one row, the one with id 1.
const char* const kAccessGuard = R"(CREATE TABLE app_access_guard (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  is_company_blocked INTEGER NOT NULL DEFAULT 0,
  reason TEXT,
  code TEXT,
  updated_at TEXT NOT NULL
))";
}  // namespace

// Pairs each table's name with its create text; the text has no IF NOT EXISTS, so running it on a
// file that already has the table fails.
const std::vector<TableDef>& tables() {
    static const std::vector<TableDef> defs = {
        {"produits", kProduits},
        {"mouvements_stock", kMouvements},
        {"ventes", kVentes},
        {"vente_paiements", kVentePaiements},
        {"vente_details", kVenteDetails},
        {"fournisseurs", kFournisseurs},
        {"dettes_fournisseurs", kDettesFournisseurs},
        {"clients", kClients},
        {"dettes_clients", kDettesClients},
        {"app_access_guard", kAccessGuard},
    };
    return defs;
}

// Each entry is table, column and type, for columns absent from the create texts above; code_barre
// must exist before idx_produits_code_barre is created, since that index names it.
const std::vector<AddedColumn>& addedColumns() {
    static const std::vector<AddedColumn> defs = {
        // A product's barcode (EAN, UPC, Code 128, a shop's own), unique in the company.
        {"produits", "code_barre", "TEXT"},
        // The most a client may owe on credit, in gourdes; none when null.
        {"clients", "plafond_credit", "REAL"},
    };
    return defs;
}

// The six tables with an is_synced column, each with a partial index on its unsynced rows below.
const std::vector<std::string>& flaggedTables() {
    static const std::vector<std::string> names = {
        "produits",        "mouvements_stock",    "ventes",
        "vente_paiements", "dettes_fournisseurs", "dettes_clients"};
    return names;
}

// Every statement has IF NOT EXISTS, so running the list again on a file that has them changes
// nothing.
const std::vector<const char*>& indexes() {
    // Named for what they serve; a new name per change of columns, so an older
    // index never hides a newer one.
    static const std::vector<const char*> defs = {
        // Date ranges (dashboard, analytics, history order) read the sums from the
        // index alone.
        "CREATE INDEX IF NOT EXISTS idx_ventes_date ON ventes (date, type, total, solde_restant)",
        // The credit still owed (dashboard) without touching cash sales.
        "CREATE INDEX IF NOT EXISTS idx_ventes_type ON ventes (type, solde_restant)",
        "CREATE INDEX IF NOT EXISTS idx_vente_details_vente ON vente_details (vente_id)",
        "CREATE INDEX IF NOT EXISTS idx_vente_details_produit ON vente_details (produit_id)",
        "CREATE INDEX IF NOT EXISTS idx_vente_paiements_vente ON vente_paiements (vente_id)",
        "CREATE INDEX IF NOT EXISTS idx_dettes_clients_vente ON dettes_clients (vente_id)",
        "CREATE INDEX IF NOT EXISTS idx_dettes_clients_client ON dettes_clients (client_id)",
        "CREATE INDEX IF NOT EXISTS idx_dettes_fournisseurs_fournisseur ON dettes_fournisseurs "
        "(fournisseur_id)",
        "CREATE INDEX IF NOT EXISTS idx_mouvements_stock_produit ON mouvements_stock (produit_id)",
        // A scan finds its product without reading the catalogue.
        "CREATE INDEX IF NOT EXISTS idx_produits_code_barre ON produits (code_barre) WHERE "
        "code_barre IS NOT NULL",
        // The rows waiting to be pushed, and only those: counting or collecting them
        // costs what is unsent, not the history.
        "CREATE INDEX IF NOT EXISTS idx_produits_unsynced ON produits (is_synced) WHERE is_synced "
        "= 0",
        "CREATE INDEX IF NOT EXISTS idx_mouvements_stock_unsynced ON mouvements_stock (is_synced) "
        "WHERE is_synced = 0",
        "CREATE INDEX IF NOT EXISTS idx_ventes_unsynced ON ventes (is_synced) WHERE is_synced = 0",
        "CREATE INDEX IF NOT EXISTS idx_vente_paiements_unsynced ON vente_paiements (is_synced) "
        "WHERE is_synced = 0",
        "CREATE INDEX IF NOT EXISTS idx_dettes_fournisseurs_unsynced ON dettes_fournisseurs "
        "(is_synced) WHERE is_synced = 0",
        "CREATE INDEX IF NOT EXISTS idx_dettes_clients_unsynced ON dettes_clients (is_synced) "
        "WHERE is_synced = 0",
    };
    return defs;
}

// Nine tables: the six flagged ones plus vente_details, fournisseurs and clients, which have no
// is_synced column.
const std::vector<std::string>& syncedTables() {
    static const std::vector<std::string> names = {
        "produits",     "mouvements_stock",    "ventes",  "vente_details", "vente_paiements",
        "fournisseurs", "dettes_fournisseurs", "clients", "dettes_clients"};
    return names;
}

}  // namespace zivora::schema
