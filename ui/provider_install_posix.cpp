// Linux has no telephony service with a list of installed providers: the
// host that loads the library is its only user, so installing never finds a
// second instance.
#include "ui/provider_install.h"
#include "ui/provider_install_list.h"

LONG isProviderInstalled(const std::string&)
{
    return 0;
}

HINSTANCE providerModuleInstance()
{
    return nullptr;
}
