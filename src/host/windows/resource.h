#pragma once

// Resource identifiers of the program, shared by the resource script and the code.
// Qt's window class looks for the named icon IDI_ICON1; the resource script gives
// the same image under both names.
#define ZIVORA_IDI_APP_ICON 101
