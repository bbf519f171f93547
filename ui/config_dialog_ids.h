// Control IDs of dialog 101 (resources/dialog101.rc).
#pragma once

// Ties code to the resource script by number, so both must agree; 1 and 2 are Windows' IDOK and
// IDCANCEL.
enum ConfigDialogControl : int {
    kDialogId = 101,
    kOkButton = 1,
    kCancelButton = 2,
    kHelpButton = 3,
    kLinesList = 1001,
    kNameEdit = 1002,
    kPortList = 1003,
    kNumberEdit = 1004,
    kAddButton = 1005,
    kRemoveButton = 1006,
    kSuffixEdit = 1007,
    kBaudRateList = 1000,
    kFormatList = 1008,
    kTestButton = 1013,
};
