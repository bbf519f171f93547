/*
 * Keeps the library's one provider and its instance handle in atomics, so that attach, detach and
 * the lookups share them without a lock.
 */
#include "provider/provider_module.h"

#include <atomic>
#include <new>

#include "provider/at_phone_provider.h"

namespace {
std::atomic<TspProvider*> theProvider{nullptr};
std::atomic<HINSTANCE> theInstance{nullptr};
}  // namespace

void attachModuleProvider(HINSTANCE moduleInstance)
{
    theInstance.store(moduleInstance);
    if (theProvider.load() != nullptr)
        return;
    TspProvider* created = new (std::nothrow) AtPhoneProvider(moduleInstance);
    TspProvider* expected = nullptr;
    // If another provider was put in place since the check above, that one stays and the new one
    // is deleted.
    if (!theProvider.compare_exchange_strong(expected, created))
        delete created;
}

void detachModuleProvider()
{
    delete theProvider.exchange(nullptr);
}

TspProvider* moduleProvider()
{
    return theProvider.load();
}

HINSTANCE moduleInstanceHandle()
{
    return theInstance.load();
}

TspProvider* exchangeModuleProvider(TspProvider* provider)
{
    return theProvider.exchange(provider);
}
