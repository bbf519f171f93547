// The configuration dialog of the provider: dialog resource 101 and its
// dialog procedure. The dialog edits the lines of the configuration key and
// saves them on OK; its logic lives in ConfigDialogModel.
#pragma once

#include "tapi/tapi_types.h"

// Body of the exported ConfigDlgProc. Handles WM_INITDIALOG and WM_COMMAND and
// returns FALSE for every message.
INT_PTR configDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Shows dialog 101 modally for hwndOwner and returns 0 whatever the dialog
// did. On Linux there is no dialog: it returns 0 without showing anything
// (lines are configured through the host console's commands).
LONG showConfigDialogBox(HINSTANCE moduleInstance, HWND hwndOwner);
