#pragma once
// The extension programmer: a library the caller names with Set_extension, loaded when the box
// opens; its functions are resolved by name at each use.
#include <cstdint>
#include <string>

#include "drivers/common/DriverCodes.h"
#include "platform/DynLib.h"

namespace vt::boxes {

class ExtensionBox {
public:
    // Set_extension: the library used at the next open. Paths longer than the 259 characters
    // the path buffer holds are refused with veskBadArgument and the old path is kept.
    errorCode Set_extension(const char* path);
    const std::string& extension_path() const { return path_; }

    // Loads the library of the path and calls its Init. A library already open from the same
    // path is kept as it is (its device stays open); one from another path is closed first.
    errorCode extension_init();
    // Close when exported, then unload.
    errorCode extension_close();
    // A library without the function asked for is closed and unloaded: veskCallExtension.
    errorCode extension_set_side(std::int16_t ear);
    // `frame` is the driver's request bit_frame; the answer is packed MSB-first over nbits.
    errorCode extension_read_write(std::uint16_t nbits, const std::uint8_t* frame,
                                   std::uint8_t* answer);
    errorCode extension_last_error();

    bool is_loaded() const { return library_.loaded(); }

private:
    template <class F>
    F function(const char* name);

    std::string path_;
    std::string loaded_path_;
    vt::DynLib library_;
    std::int16_t ear_ = 0;
};

}  // namespace vt::boxes
