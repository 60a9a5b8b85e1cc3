/*
 * Loads the box library at run time and forwards init, transfer, timing and close calls to it. The
 * function pointers are usable only while open_ is true, which eminitec_init sets last and unload
 * clears first.
 */
#include "drivers/common/EMiniTec.h"

#include "platform/Paths.h"

namespace vt::boxes {

namespace {

// Its address lies inside this module, which lets moduleFolder find the folder the module was
// loaded from.
void anchor() {}

}  // namespace

// Drops the pointers along with the library, since they would point into unmapped code afterwards.
void EMiniTecBox::unload() {
    open_ = false;
    init_ = nullptr;
    close_ = nullptr;
    read_write_ = nullptr;
    get_timing_ = nullptr;
    library_.close();
}

errorCode EMiniTecBox::eminitec_init() {
    // The box library is installed beside the drivers; a host elsewhere has its own folder.
    if (!library_folder_.empty()) {
        library_ = vt::DynLib::open("GXVQ.dll", library_folder_);
    } else {
        library_ = vt::DynLib::open(
            "GXVQ.dll", vt::paths::moduleFolder(reinterpret_cast<const void*>(&anchor)));
        if (!library_) library_ = vt::DynLib::open("GXVQ.dll");
    }
    if (!library_) {
        unload();
        return veskProgrammerError;
    }
    // Each lookup runs only if the one before succeeded, so a non-null get_timing_ proves that all
    // four functions were found.
    init_ = library_.get<TGXVQ_Init>("GXVQ_Init");
    close_ = init_ ? library_.get<TGXVQ_Close>("GXVQ_Close") : nullptr;
    read_write_ = close_ ? library_.get<TGXVQ_ReadWrite>("GXVQ_ReadWrite") : nullptr;
    get_timing_ = read_write_ ? library_.get<TGXVQ_GetTiming>("GXVQ_GetTiming") : nullptr;
    if (get_timing_ == nullptr) {
        unload();
        return veskNoProgrammer;
    }
    last_code_ = init_();
    if (last_code_ != 0) {
        unload();
        return veskProgrammerError;
    }
    open_ = true;
    return veskOK;
}

// Closing a box that is not open does nothing. A failing close still returns veskOK; its code
// stays in last_code_.
errorCode EMiniTecBox::eminitec_close() {
    if (open_) {
        last_code_ = close_();
        unload();
    }
    return veskOK;
}

errorCode EMiniTecBox::eminitec_read_write(std::int16_t ear, std::uint16_t nbits,
                                           const std::uint8_t* packed, std::uint8_t* answer) {
    if (!open_) return veskProgrammerError;
    return read_write_(ear, static_cast<std::int16_t>(nbits), packed, answer);
}

errorCode EMiniTecBox::eminitec_check_timing(std::int16_t ear) {
    if (!open_) return veskNotRead;
    return get_timing_(ear) != 0 ? veskNoInstrument : veskOK;
}

}  // namespace vt::boxes
