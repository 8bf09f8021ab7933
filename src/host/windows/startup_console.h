#pragma once

namespace zivora::win32 {

// A GUI program has no console of its own. Started from a terminal, it attaches to
// the terminal's console so that its output (--version, diagnostics) shows there;
// streams the parent already redirected (to a file, a pipe) are left alone.
// Started under a debugger without a console, it opens a new one. Otherwise there
// is nowhere to write and the output is lost.
void attachStartupConsole();

}  // namespace zivora::win32
