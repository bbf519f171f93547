/*
 * Both functions ignore their arguments and return 0 at once.
 */
#include "config/config_dialog.h"

INT_PTR configDlgProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

LONG showConfigDialogBox(HINSTANCE, HWND) { return 0; }
