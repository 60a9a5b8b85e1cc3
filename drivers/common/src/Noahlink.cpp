/*
 * Opens, closes and uses the Noahlink wireless programmer, turning the library's open results into
 * driver codes.
 */
#include "drivers/common/Noahlink.h"

#include <chrono>

#include "boxlibs/nl_threewire.h"
#include "platform/Clock.h"

namespace vt::boxes {

errorCode NoahlinkBox::noahlink_init() {
    // Zero means the link is already open, so neither the second open nor the two-second wait is
    // needed.
    if (_nl_is_initialized() == 0) return veskOK;
    switch (_nl_init(1)) {
        case 0:
            // The link needs time to settle after it opens.
            vt::sleeper().sleepFor(std::chrono::milliseconds(2000));
            return veskOK;
        case kNlNoDriver:
            return veskNoNLDriver;
        case kNlNoProgrammer:
            return veskNoProgrammer;
        case kNlInUse:
            return veskNLInUse;
        default:
            return veskProgrammerError;
    }
}

errorCode NoahlinkBox::noahlink_close() {
    _nl_close();
    return veskOK;
}

errorCode NoahlinkBox::noahlink_read_write(std::int16_t ear, std::uint16_t nbits,
                                           const std::uint8_t* packed, std::uint8_t* answer) {
    // Any nonzero ear is sent as 1; the library's result is returned untranslated.
    return _nl_readwrite(ear != 0 ? 1 : 0, nbits, packed, answer, 0);
}

}  // namespace vt::boxes
