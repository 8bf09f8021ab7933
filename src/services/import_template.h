#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace zivora {

// The workbook a shop fills to import its catalogue or its clients: one sheet with
// the header row (bold, wide columns) and a second that explains each column.
// Written aside and renamed, so a failure leaves no half file under `path`.
// Throws an AppException the user can read.
void writeImportTemplate(const QString& path, const QString& sheet, const QStringList& headers,
                         const std::vector<std::pair<QString, QString>>& explanations);

}  // namespace zivora
