/*
 * Fills the shared partner register with suppliers: captions and icons go to the base, while
 * listing and adding go to the suppliers backend.
 */
#include "modules/fournisseurs/suppliers_screen.h"

namespace zivora {

SuppliersScreen::SuppliersScreen(std::shared_ptr<SuppliersBackend> backend, bool pushed,
                                 QWidget* parent)
    : PartnerRegisterScreen(
          {QStringLiteral("Fournisseurs"), QStringLiteral("Nom fournisseur"),
           QStringLiteral("business"), QStringLiteral("Ajouter fournisseur"),
           QStringLiteral("Aucun fournisseur."), QStringLiteral("storefront"), 3.4},
          pushed, parent),
      m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("suppliersScreen"));
    _start();
}

QCoro::Task<std::vector<CardItem>> SuppliersScreen::_list() {
    const std::vector<Supplier> suppliers = co_await m_backend->listSuppliers();
    std::vector<CardItem> items;
    items.reserve(suppliers.size());
    for (const Supplier& s : suppliers)
        items.push_back({s.id, QStringLiteral("storefront"), s.nom, {s.telephone}, {}, {}, {}});
    co_return items;
}

void SuppliersScreen::_add(const QString& name, const QString& phone) {
    // Refusals thrown by the backend are not caught here.
    m_backend->addSupplier(name, phone);
}

}  // namespace zivora
