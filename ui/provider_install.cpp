/*
 * Installing shows the configuration dialog only when the check for an already listed provider
 * returns 0; any other result goes straight back to the caller. Removing takes the key path from
 * the module's string resources and deletes that key.
 */
#include "ui/provider_install.h"

#include "ui/config_dialog.h"
#include "ui/provider_install_list.h"
#include "config/registry.h"
#include "config/string_resources.h"

namespace {

constexpr std::size_t kFileNameMaxChars = 79;

}  // namespace

// Nothing is thrown back into TAPI; running out of memory is its NOMEM.
LONG providerInstall(TUISPIDLLCALLBACK, HWND hwndOwner, DWORD)
try {
    const HINSTANCE module = providerModuleInstance();
    const std::string fileName =
        loadStringResource(module, IDS_PROVIDER_FILE_NAME, kFileNameMaxChars);
    const LONG installed = isProviderInstalled(fileName);
    if (installed != 0)
        return installed;
    return showConfigDialogBox(module, hwndOwner);
} catch (...) {
    return LINEERR_NOMEM;
}

LONG providerRemove(TUISPIDLLCALLBACK, HWND, DWORD)
try {
    return deleteConfigurationKey(
        loadStringResource(providerModuleInstance(), IDS_CONFIG_KEY_PATH));
} catch (...) {
    return LINEERR_NOMEM;
}

LONG deleteConfigurationKey(const std::string& keyPath)
{
    // For "A\B\C" the parent opened is "A\B" and the subkey deleted is "C". A path without a
    // backslash names no parent to delete through.
    const std::size_t slash = keyPath.rfind('\\');
    if (slash == std::string::npos)
        return LINEERR_OPERATIONFAILED;
    RegistryKey parent = RegistryKey::openForWriting(keyPath.substr(0, slash));
    parent.deleteSubkey(keyPath.substr(slash + 1));
    return 0;
}
