// Windows test program: the configuration dialog's store and the provider's
// removal, as a 32-bit application on 64-bit Windows runs them (the win32
// build's copy of this program) and as a 64-bit one does. The shell script
// around it reads the registry with reg.exe in the 64-bit view, where the
// telephony service reads the key.
//
//   config_view_wine_test.exe save     saves one line with the dialog's store
//   config_view_wine_test.exe remove   deletes the key as TUISPI_providerRemove does
#include <windows.h>

#include <cstring>

#include "config/line_settings.h"
#include "config/string_resources.h"
#include "tests/wine/wine_check.h"
#include "ui/config_dialog_store.h"
#include "ui/provider_install.h"

int main(int argc, char** argv)
{
    const HINSTANCE self = GetModuleHandleA(nullptr);
    if (argc == 2 && std::strcmp(argv[1], "save") == 0) {
        ConfigDialogStore store(self);
        CHECK(store.isOpen() && !store.readOnly());
        ConfigDialogModel model({LineSettings::parse("View,COM7,77,9600,8N1,")}, false);
        CHECK(store.save(model));
        return checkFailures();
    }
    if (argc == 2 && std::strcmp(argv[1], "remove") == 0) {
        CHECK(deleteConfigurationKey(loadStringResource(self, IDS_CONFIG_KEY_PATH)) == 0);
        return checkFailures();
    }
    return 2;
}
