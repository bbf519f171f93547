// Linux has no dialog windows: lines are configured through the host
// console, which drives ConfigDialogModel directly.
#include "ui/config_dialog.h"

INT_PTR configDlgProc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

LONG showConfigDialogBox(HINSTANCE, HWND)
{
    return 0;
}
