// Conversions between the provider's object addresses and TAPI's handle
// types. Handles are pointer-sized on every build; whether the platform
// declares a handle type as a pointer or as an integer, these helpers give
// the same bits.
#pragma once

#include <cstdint>
#include <type_traits>

#include "tapi/tapi_types.h"

// A handle as a LINEEVENT parameter.
template <class Handle>
DWORD_PTR handleParam(Handle handle)
{
    if constexpr (std::is_pointer_v<Handle>)
        return reinterpret_cast<DWORD_PTR>(handle);
    else
        return static_cast<DWORD_PTR>(handle);
}

// The handle that stands for an object: the object's own address.
template <class Handle>
Handle handleFor(const void* object)
{
    if constexpr (std::is_pointer_v<Handle>)
        return reinterpret_cast<Handle>(const_cast<void*>(object));
    else
        return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(object));
}
