/*
 * Turns a driver error code into a fixed English text by using the code as an index.
 */
#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

const char* error_message(errorCode code) {
    // Position is the code: inserting or removing a text would shift the meaning of those after
    // it. The strings are static, so callers must not free them.
    static const char* const texts[] = {
        "veskOK",
        "no programmer interface found",
        "no hearing instrument found",
        "function was passed invalid data",
        "attempt to operate on aid prior to initialization of programming device",
        "attempt to operate on aid data prior to reading aid data",
        "Data Checksum Error",
        "Version parameter passed to get/set_params or get/set_config or get/set_mda is invalid",
        "generic Comm error with programmer",
        "Checksum Match Flag error (i.e. error during previous load)",
        "Instrument connected is not the one specified in Set_Platform_ID",
        "Recoverable boot error",
        "Noahlink drivers have not been installed",
        "Noahlink in use by another software package",
        "Nanolink command alive failed (no remote prgrammer found)",
        "Nanolink Write error",
        "Nanolink read error",
        "Nanolink Alive command failed",
        "General LLCOM Failure",
        "unable to load extension module",
        "unable to call extension function",
        "read buffer overrun",
    };
    // The 22 texts cover codes 0 to 21. Anything outside, such as the 50 that the Microcard box
    // can return, must stop here, before it indexes past the array.
    if (code < 0 || code >= static_cast<errorCode>(sizeof(texts) / sizeof(texts[0]))) {
        return "unknown error number";
    }
    return texts[code];
}

}  // namespace vt::boxes
