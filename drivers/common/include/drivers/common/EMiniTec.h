#pragma once
// The eMiniTec box: GXVQ is loaded when the box opens and unloaded when it closes, so a driver
// works where the library is missing as long as this box is not chosen.
#include <cstdint>
#include <filesystem>

#include "boxlibs/GXVQ.h"
#include "drivers/common/DriverCodes.h"
#include "platform/DynLib.h"

namespace vt::boxes {

class EMiniTecBox {
public:
    errorCode eminitec_init();
    errorCode eminitec_close();
    errorCode eminitec_read_write(std::int16_t ear, std::uint16_t nbits, const std::uint8_t* packed,
                                  std::uint8_t* answer);
    errorCode eminitec_last_error() const { return open_ ? veskOK : veskNotInitialized; }
    // Whether an instrument answers on `ear`; run before every command on this box.
    errorCode eminitec_check_timing(std::int16_t ear);

    bool is_open() const { return open_; }
    // The one folder GXVQ is looked for in; empty (the default) looks beside the driver, then in
    // the program folder.
    void set_library_folder(std::filesystem::path folder) { library_folder_ = std::move(folder); }
    std::int16_t last_library_code() const { return last_code_; }

private:
    void unload();

    vt::DynLib library_;
    std::filesystem::path library_folder_;
    TGXVQ_Init init_ = nullptr;
    TGXVQ_Close close_ = nullptr;
    TGXVQ_ReadWrite read_write_ = nullptr;
    TGXVQ_GetTiming get_timing_ = nullptr;
    bool open_ = false;
    std::int16_t last_code_ = 0;
};

}  // namespace vt::boxes
