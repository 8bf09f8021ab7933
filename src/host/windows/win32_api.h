#pragma once

// <windows.h> as every Windows file of the host includes it: no min/max macros to
// clash with the standard library or Qt, and Windows 10 as the oldest target.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
