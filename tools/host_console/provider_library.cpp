/*
 * Turns a library path into a table of callable TSPI function pointers, or into null plus a
 * reason. load() opens the library through the platform functions declared here, then looks up one
 * export after another and stores each in the table under its own type. The object owns the
 * handle, so the pointers in the table are valid only as long as the object lives, and dropping it
 * on a failed load also closes what was opened.
 */
#include "tools/host_console/provider_library.h"

#include <type_traits>

// Resolving by name is the same on every platform; opening and closing the
// library is in provider_library_posix.cpp / provider_library_win32.cpp.
namespace provider_library_detail {
void* openLibrary(const std::string& path, std::string& error);
void* findSymbol(void* handle, const char* name);
void closeLibrary(void* handle);
}  // namespace provider_library_detail

using namespace provider_library_detail;

ProviderLibrary::~ProviderLibrary()
{
    // Null when openLibrary failed in load(), which leaves nothing to close.
    if (handle_ != nullptr) {
        closeLibrary(handle_);
    }
}

void* ProviderLibrary::resolve(const char* name)
{
    return findSymbol(handle_, name);
}

std::unique_ptr<ProviderLibrary> ProviderLibrary::load(const std::string& path, std::string& error)
{
    // Built with new because the constructor is private, out of reach of std::make_unique.
    std::unique_ptr<ProviderLibrary> library(new ProviderLibrary());
    library->handle_ = openLibrary(path, error);
    if (library->handle_ == nullptr) {
        return nullptr;
    }
    ProviderLibrary& lib = *library;
    // The generic slot parameter keeps each pointer's own signature, so the cast takes its type
    // from the table. The symbol itself carries no type: a wrong signature in ProviderExports
    // would still compile and bind.
    auto bind = [&lib, &error](auto& slot, const char* name) {
        void* symbol = lib.resolve(name);
        if (symbol == nullptr) {
            error = std::string("the library does not export ") + name;
            return false;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
        return true;
    };
    ProviderExports& e = library->exports_;
    // Optional: a library without it never announces lines while it runs.
    e.providerCreateLineDevice = reinterpret_cast<decltype(e.providerCreateLineDevice)>(
        lib.resolve("TSPI_providerCreateLineDevice"));
    // The && chain stops at the first missing export, so error names that one and the later slots
    // stay null.
    const bool ok =
        bind(e.lineNegotiateTSPIVersion, "TSPI_lineNegotiateTSPIVersion") &&
        bind(e.providerEnumDevices, "TSPI_providerEnumDevices") &&
        bind(e.providerInit, "TSPI_providerInit") &&
        bind(e.providerShutdown, "TSPI_providerShutdown") &&
        bind(e.providerUIIdentify, "TSPI_providerUIIdentify") &&
        bind(e.lineOpen, "TSPI_lineOpen") && bind(e.lineClose, "TSPI_lineClose") &&
        bind(e.lineGetDevCaps, "TSPI_lineGetDevCaps") &&
        bind(e.lineGetAddressCaps, "TSPI_lineGetAddressCaps") &&
        bind(e.lineGetLineDevStatus, "TSPI_lineGetLineDevStatus") &&
        bind(e.lineSetStatusMessages, "TSPI_lineSetStatusMessages") &&
        bind(e.lineMakeCall, "TSPI_lineMakeCall") && bind(e.lineDial, "TSPI_lineDial") &&
        bind(e.lineAnswer, "TSPI_lineAnswer") && bind(e.lineAccept, "TSPI_lineAccept") &&
        bind(e.lineDrop, "TSPI_lineDrop") && bind(e.lineCloseCall, "TSPI_lineCloseCall") &&
        bind(e.lineRedirect, "TSPI_lineRedirect") && bind(e.lineHold, "TSPI_lineHold") &&
        bind(e.lineUnhold, "TSPI_lineUnhold") && bind(e.lineSwapHold, "TSPI_lineSwapHold") &&
        bind(e.lineSetupTransfer, "TSPI_lineSetupTransfer") &&
        bind(e.lineCompleteTransfer, "TSPI_lineCompleteTransfer") &&
        bind(e.lineAddToConference, "TSPI_lineAddToConference") &&
        bind(e.linePrepareAddToConference, "TSPI_linePrepareAddToConference") &&
        bind(e.lineGetCallInfo, "TSPI_lineGetCallInfo") &&
        bind(e.lineGetCallStatus, "TSPI_lineGetCallStatus");
    if (!ok) {
        return nullptr;
    }
    return library;
}
