// Read by the resource compiler too, which knows include guards but not every pragma.
#ifndef ZIVORA_HOST_WINDOWS_RESOURCE_H
#define ZIVORA_HOST_WINDOWS_RESOURCE_H

// Resource identifiers of the program, shared by the resource script and the code.
// Qt's window class looks for the named icon IDI_ICON1; the resource script gives
// the same image under both names.
#define ZIVORA_IDI_APP_ICON 101

#endif  // ZIVORA_HOST_WINDOWS_RESOURCE_H
