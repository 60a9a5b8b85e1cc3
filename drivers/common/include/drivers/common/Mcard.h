#pragma once
// The mCard PCMCIA programmer card over MCARD32, with the card's COM port found through the
// device-installation API or, failing that, "MCARD.INI".
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "drivers/common/BoxProfile.h"
#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

// The number after the first "COM" in a friendly name; -1 without "COM" or for port 0.
std::int16_t parse_com_port_number(std::string_view friendly_name);
// The COM port of the first known programmer card present, or -1.
std::int16_t find_pcmcia_programmer_port();

// Folder that stands for the Windows folder, where "MCARD.INI" is read: VELTARO_WINDOWS_DIR,
// else the program folder. Tests may set it; an empty path restores the default.
std::filesystem::path mcard_ini_folder();
void set_mcard_ini_folder(const std::filesystem::path& folder);

class McardBox {
public:
    explicit McardBox(const BoxProfile& profile) : profile_(profile) {}

    // 0; 1 when the card does not open; 8 when its parameter block cannot be read or written
    // back (the card is closed again then, and nothing is written over a block not read). A card
    // found open is taken as it is only with `trust_open` (this layer opened and set it up and
    // has not closed it since); else its parameter block is set as after an open of our own.
    errorCode mcard_init(bool trust_open = true);
    errorCode mcard_close();
    errorCode mcard_set_side(std::int16_t ear);
    // Selects `ear`, then exchanges the request frame (one byte per bit); the answer is packed
    // MSB-first. A failed selection is the answer, and nothing is exchanged.
    errorCode mcard_read_write(std::int16_t ear, std::uint16_t nbits, const std::uint8_t* frame,
                               std::uint8_t* answer);
    errorCode mcard_last_error() const { return last_code_; }

private:
    errorCode open_card();
    errorCode set_up_card();

    const BoxProfile& profile_;
    std::int16_t last_code_ = 0;
    std::int16_t ear_ = 0;
};

}  // namespace vt::boxes
