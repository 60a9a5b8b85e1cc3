/*
 * Finds, opens and sets up a programmer card, then exchanges bit frames with it. mcard_init asks
 * the card for its status first and opens it only when needed; the port comes from the Windows
 * device list or, failing that, from MCARD.INI. Set-up then reads the card's parameter block,
 * changes a few bytes and writes it back. Card functions report success as 0, and last_code_ keeps
 * the code of a failed open or set-up for the caller.
 */
#include "drivers/common/Mcard.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "boxlibs/MCARD32.h"
#include "boxlibs/SetupApi.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/DebugOutput.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace vt::boxes {

namespace {

// Tried in this order; the first identity that yields a port number ends the search.
constexpr const char* kKnownCards[] = {
    "PCMCIA\\Micro-Tech_Hearing_Instruments-Programmer_Card-3A2E",
    "PCMCIA\\Starkey_Labs-Programmer_Card-36B4",
    "PCMCIA\\Paradigm-Microconnect-C9A4",
};

// Guards the folder override, which is shared by all boxes in the process.
std::mutex folder_mutex;
std::filesystem::path& ini_folder_override() {
    static std::filesystem::path folder;
    return folder;
}

}  // namespace

// Reads the digits right after the first "COM": "Card (COM12)" gives 12. No "COM", no digits, port
// 0 or a number above 32767 gives -1.
std::int16_t parse_com_port_number(std::string_view friendly_name) {
    const auto at = friendly_name.find("COM");
    if (at == std::string_view::npos) return -1;
    long port = 0;
    for (std::size_t i = at + 3;
         i < friendly_name.size() && std::isdigit(static_cast<unsigned char>(friendly_name[i]));
         ++i) {
        port = port * 10 + (friendly_name[i] - '0');
        // Checked after each digit, so port cannot overflow however long the digit run is.
        if (port > 32767) return -1;
    }
    return port == 0 ? -1 : static_cast<std::int16_t>(port);
}

namespace {
// The leading decimal digits; a number too large for a port (which the file may hold) is 0, the
// same as no number.
std::int16_t ini_port_number(std::string_view text) {
    int value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{} ||
        value > 32767)
        return 0;
    return static_cast<std::int16_t>(value);
}
}  // namespace

std::int16_t find_pcmcia_programmer_port() {
    HDEVINFO list = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (list == kInvalidDevInfo) return -1;
    std::int16_t port = -1;
    for (const char* identity : kKnownCards) {
        if (port != -1) break;
        // Passing list in makes Windows add the matches to it instead of creating a new set, so
        // one destroy call at the end releases everything.
        SetupDiGetClassDevsExA(nullptr, identity, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES, list,
                               nullptr, nullptr);
        SP_DEVINFO_DATA device{};
        // Windows refuses the structure unless cbSize is filled in first.
        device.cbSize = sizeof(device);
        if (!SetupDiEnumDeviceInfo(list, 0, &device)) continue;
        std::uint8_t name[100] = {};
        if (SetupDiGetDeviceRegistryPropertyA(list, &device, SPDRP_FRIENDLYNAME, nullptr, name,
                                              sizeof(name), nullptr)) {
            // Registry text need not end in a zero, so the last byte is forced to one before the
            // name is read as a string.
            name[sizeof(name) - 1] = 0;
            port = parse_com_port_number(reinterpret_cast<const char*>(name));
        }
    }
    SetupDiDestroyDeviceInfoList(list);
    return port;
}

// Returns a copy made under the lock, so a later change of the override cannot affect the caller.
std::filesystem::path mcard_ini_folder() {
    std::lock_guard lock(folder_mutex);
    if (!ini_folder_override().empty()) return ini_folder_override();
    return vt::paths::windowsFolder();
}

// An empty path removes the override and brings back the Windows folder.
void set_mcard_ini_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(folder_mutex);
    ini_folder_override() = folder;
}

// A card found open is left alone if trust_open is set; otherwise it is set up again without being
// reopened. Any other card is opened first.
errorCode McardBox::mcard_init(bool trust_open) {
    std::int16_t status = 0;
    last_code_ = microcardGetStatus(&status);
    const bool found_open = last_code_ == 0 && status == 1;
    if (found_open && trust_open) return veskOK;
    if (!found_open) {
        if (const errorCode code = open_card(); code != veskOK) return code;
    }
    return set_up_card();
}

errorCode McardBox::open_card() {
    std::int16_t port = find_pcmcia_programmer_port();
    if (port == -1) {
        output_debug_string("Vesk: no Microcard found\n");
        std::string setting = vt::IniFile(mcard_ini_folder() / "MCARD.INI")
                                  .readString("Hardware", "Com Port", "xxxx")
                                  .substr(0, 99);
        // "COM3" reads as "0003"; the default "xxxx" reads as 0.
        for (std::size_t i = 0; i < 3 && i < setting.size(); ++i) setting[i] = '0';
        port = ini_port_number(setting);
    }
    // The port has to be chosen before microcardInit opens the card.
    microcardSetComPort(port, 1);

    if (const std::int16_t code = microcardInit(); code != 0) {
        last_code_ = code;
        char text[80];
        std::snprintf(text, sizeof(text), "Vesk: microcardInit() failure - error code %d\n", code);
        output_debug_string(text);
        return veskNoProgrammer;
    }
    return veskOK;
}

// Read, change, write back: bytes not touched here keep the values the card reported.
errorCode McardBox::set_up_card() {
    // Only a block the card gave back may be written: a zeroed one would replace its settings.
    std::uint8_t block[kMcardParamsExSize] = {};
    std::int16_t code = microcardGetParamsEx(2, block);
    if (code == 0) {
        block[0] = 2;
        if (profile_.mcard_timing_word) {
            // 1500 is stored low byte first: 220 in block[16] and 5 in block[17], since 5 * 256 +
            // 220 = 1500.
            block[16] = 1500 & 0xFF;
            block[17] = 1500 >> 8;
        }
        code = microcardSetParamsEx(2, block);
    }
    if (code == 0) return veskOK;
    // Left open, the card would count as set up at the next open.
    last_code_ = code;
    microcardClose();
    return veskProgrammerError;
}

errorCode McardBox::mcard_close() {
    microcardClose();
    return veskOK;
}

errorCode McardBox::mcard_set_side(std::int16_t ear) {
    ear_ = ear;
    last_code_ = microcardSetSide(ear, 3);
    return last_code_ != 0 ? veskNoProgrammer : veskOK;
}

errorCode McardBox::mcard_read_write(std::int16_t ear, std::uint16_t nbits,
                                     const std::uint8_t* frame, std::uint8_t* answer) {
    // A frame must not go to the ear the card had selected before.
    if (const errorCode code = mcard_set_side(ear); code != veskOK) return code;
    std::vector<std::uint8_t> bits;
    try {
        // The card returns one byte per bit, so the buffer has eight bytes for each packed byte.
        // Running out of memory becomes an error code, and the exception does not reach the
        // caller.
        bits.assign(static_cast<std::size_t>(packed_size(nbits)) * 8, 0);
    } catch (const std::bad_alloc&) {
        return 50;  // veskMemoryAllocationError of the drivers that name it
    }
    if (microcardDSDReadWriteRaw(static_cast<std::int16_t>(nbits), frame, bits.data(), 0) != 0) {
        // Leaves before packing, so a failed transfer does not touch answer.
        return veskNoInstrument;
    }
    pack_bits_msb_first(bits.data(), answer, nbits);
    return veskOK;
}

}  // namespace vt::boxes
