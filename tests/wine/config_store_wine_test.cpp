// Windows test program: the configuration dialog's store with a module that
// holds none of the provider's strings (this program) has no key path, and
// must open no key at all, never the root of HKLM with full access.
#include <windows.h>

#include "tests/wine/wine_check.h"
#include "ui/config_dialog_store.h"

int main()
{
    ConfigDialogStore store(GetModuleHandleA(nullptr));
    CHECK(!store.isOpen());
    CHECK(!store.save(store.load()));
    return checkFailures();
}
