// Handles as LINEEVENT parameters. Handles are pointer-sized on every build;
// whether the platform declares a handle type as a pointer or as an integer,
// the parameter has the same bits. The values themselves come from the
// process's handle source (call/handle_source.h), never from an object's
// address.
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
