#pragma once

#include <QString>

namespace zivora {

// The quick add form of the client and supplier registers: a name and a phone,
// both needed. The import of clients checks its rows with the same rule.
struct PartnerForm {
    QString name;
    QString phone;

    bool hasName() const { return !name.trimmed().isEmpty(); }
    bool hasPhone() const { return !phone.trimmed().isEmpty(); }
    bool isComplete() const { return hasName() && hasPhone(); }
};

}  // namespace zivora
