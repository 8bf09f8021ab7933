#pragma once

#include <optional>

class QDialog;
class QLayout;

namespace zivora {

class Card;

// The frameless dialogs float as a rounded white card with a soft shadow, which
// needs a see-through window. An X11 desktop without a compositor cannot show
// one: what should be see-through comes out black (corners, shadow, margin). There
// the card fills a plain square window instead.
namespace card_window {

// False on X11 when no compositing manager owns the screen's selection
// (_NET_WM_CM_S<screen>); true elsewhere (Windows, Wayland, offscreen).
bool translucentWindowsSupported();
// Tests decide the answer; nothing gives the real one back.
void setTranslucencyForTests(std::optional<bool> supported);

// Gives `dialog` its card look: `outer` (the dialog's layout around `card`) keeps
// room for the shadow, the window is see-through and the card rounded by
// `radius`; or, without see-through windows, a square card edged with a thin line
// that fills the window.
void dress(QDialog* dialog, QLayout* outer, Card* card, int radius);

}  // namespace card_window

}  // namespace zivora
