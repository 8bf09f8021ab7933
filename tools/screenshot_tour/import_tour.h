#pragma once

#include "modules/import/import_backend.h"

#include <memory>

namespace zivora::tour {

// The demo shop's import, on its own connection to the shop's database.
std::shared_ptr<ImportBackend> importBackend();

// A catalogue as a shop brings it (semicolons, decimal commas, Windows accents), with
// a row missing its sale price and a price the demo shop already has, changed.
QString writeImportDemoFile(const QString& folder);

}  // namespace zivora::tour
