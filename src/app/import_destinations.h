#pragma once

class QWidget;

namespace zivora {

struct ScreenContext;

// "Importer des produits" and "Importer des clients", pushed over the product list
// and the client register; managers only, also when reached some other way.
QWidget* createImportProductsScreen(const ScreenContext& c);
QWidget* createImportClientsScreen(const ScreenContext& c);

}  // namespace zivora
