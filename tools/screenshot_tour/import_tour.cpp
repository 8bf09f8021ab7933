/*
 * Gives the screenshot tour a catalogue import backend on its own database connection, and writes
 * a sample semicolon-separated catalogue for that import to read.
 */
#include "import_tour.h"

#include "data/database/app_database.h"
#include "modules/import/worker_import_backend.h"
#include "shop_tour.h"

#include <QDir>
#include <QFile>

namespace zivora::tour {

std::shared_ptr<ImportBackend> importBackend() {
    // One connection, opened on the first call and kept for the whole run. Each call builds a new
    // backend over it with the manager session.
    static AppDatabase db;
    return std::make_shared<WorkerImportBackend>(db, managerSession());
}

QString writeImportDemoFile(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("catalogue_boutique.csv"));
    QFile f(path);
    // The literal is written byte for byte, with no text codec. If the file cannot be opened,
    // nothing is written but the path is returned anyway.
    if (f.open(QIODevice::WriteOnly))
        f.write(
            "Article;Prix d'achat (HTG);Prix de vente (HTG);Stock;Unit\xE9\n"
            "Riz Tchaka 25 lb;1 250;1 500;12;sac\n"
            "Lait Carnation;60;80;5;bo\xEEte\n"
            "Spaghetti Ti Malice;45;;40;paquet\n"
            "Savon Lave-tout;32,5;45;24;barre\n"
            "Sucre brun 5 lb;310;1,500;8;sac\n"
            "Caf\xE9 Rebo 1 lb;390;475;15;\n"
            "Huile Mazola 1 L;260;325;;bouteille\n");
    return path;
}

}  // namespace zivora::tour
