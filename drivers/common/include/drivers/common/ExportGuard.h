#pragma once
// What every chip driver's export shell wraps its forwarding in: no exception crosses an export,
// and no null pointer reaches the driver.
#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

// An unexpected failure inside the driver answers as a programmer error.
template <class F>
errorCode guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return veskProgrammerError;
    }
}

}  // namespace vt::boxes

// A null pointer argument answers as a bad argument before the driver sees the call.
#define VT_NEED_ARG(ptr) \
    if ((ptr) == nullptr) return ::vt::boxes::veskBadArgument
