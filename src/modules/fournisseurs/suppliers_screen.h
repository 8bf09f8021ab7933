/*
 * Declares the supplier register screen. It overrides the base's list, add and sync steps and
 * keeps a shared reference to the suppliers backend for them.
 */
#pragma once

#include "modules/clients/partner_register_screen.h"
#include "modules/fournisseurs/suppliers_backend.h"

#include <memory>

namespace zivora {

// The supplier register with its quick add form.
class SuppliersScreen : public PartnerRegisterScreen {
    Q_OBJECT
public:
    SuppliersScreen(std::shared_ptr<SuppliersBackend> backend, bool pushed,
                    QWidget* parent = nullptr);

protected:
    QCoro::Task<std::vector<CardItem>> _list() override;
    void _add(const QString& name, const QString& phone) override;
    void _requestSync() override { m_backend->requestSync(); }

private:
    std::shared_ptr<SuppliersBackend> m_backend;
};

}  // namespace zivora
