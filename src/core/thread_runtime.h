#pragma once

namespace zivora {

// Sets up what the C++ runtime under the program needs before any other code runs
// (first thing in main, before the application object).
//
// Windows (mingw): a thread's thread_local destructors run from winpthreads' key
// destructors when it ends, and the one Qt keeps for the JIT stack of regular
// expressions faults there. Windows swallows the fault, but the thread leaves
// winpthreads' key lock taken, so the next key made or deleted waits forever: the
// program hung at exit after any worker had matched a pattern. Patterns run in
// Qt's interpreter instead, which never touches that stack.
void setUpThreadRuntime();

}  // namespace zivora
