#pragma once

#include <QString>
#include <QVariant>

class QWidget;

namespace zivora::theme {

// The application's one style sheet. Widgets pick their look by object name or
// by a dynamic property rather than carrying colours of their own:
//   tone   on labels: title, body, muted, caption, error, onDark, onDarkMuted, brand
//   variant on buttons: link, onNav, brand, brandLink, outline, danger
//   error  on fields: true while the field shows an error
//   fieldError on labels: the message under a field
QString styleSheet();

// Sets a dynamic property and re-applies the style sheet so the change shows.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

}  // namespace zivora::theme
