/*
 * Both entry points succeed at once, without using their arguments.
 */
#include "config/provider_install.h"

LONG providerInstall(TUISPIDLLCALLBACK, HWND, DWORD) { return 0; }

LONG providerRemove(TUISPIDLLCALLBACK, HWND, DWORD) { return 0; }
