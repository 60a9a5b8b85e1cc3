#include "drivers/common/BoxProfile.h"

#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

namespace {

constexpr std::uint8_t bit(int type) {
    return static_cast<std::uint8_t>(1u << type);
}

// Kestal6: NOAHlink (and the box-less type, which packs as NOAHlink) shortens mute (31) and
// connected (32) to 16 bits and the cross-platform detect read (33) to 80.
std::uint16_t kestal6_bits(std::int32_t type, std::int16_t command, std::uint16_t nbits) {
    if (type != typeNoahlink && type != typeNoBox) return nbits;
    if (command == 31 || command == 32) return 16;
    if (command == 33) return 80;
    return 176;
}

// Kestal4: NOAHlink picks the length from the command; other boxes take the engine's length.
std::uint16_t kestal4_bits(std::int32_t type, std::int16_t command, std::uint16_t nbits) {
    if (type != typeNoahlink) return nbits;
    if (command >= 4 && command <= 7) return 176;
    if (command == 92 || command == 93) return 16;
    return 80;
}

// Kestal8 passes the length on every box (16 for its connected command on NOAHlink).
std::uint16_t kestal8_bits(std::int32_t, std::int16_t, std::uint16_t nbits) {
    return nbits;
}

// Tovrek, Ulmar, BrannicNR: connected (8) and mute (15) are 16-bit frames on every box.
std::uint16_t command_form_bits(std::int32_t, std::int16_t command, std::uint16_t) {
    return (command == 8 || command == 15) ? 16 : 80;
}

constexpr std::uint8_t kCommonTypes = bit(typeHipro) | bit(typeMicrocard) | bit(typeSimulation) |
                                      bit(typeNoahlink) | bit(typeEMiniTec);

}  // namespace

const BoxProfile kestal6_profile = {
    "Kestal6", kCommonTypes | bit(typeNoBox), true, kestal6_bits, false, false, {-1, -1, -1},
    false};
const BoxProfile kestal4_profile = {"Kestal4", kCommonTypes, true,         kestal4_bits,
                                    false,     false,        {-1, -1, -1}, false};
const BoxProfile kestal8_profile = {"Kestal8", kCommonTypes, true,         kestal8_bits,
                                    false,     false,        {-1, -1, -1}, true};
const BoxProfile ulmar_profile = {
    "Ulmar", kCommonTypes | bit(typeCF2), false, command_form_bits, true, false, {0, 4, 6}, false};
const BoxProfile brannicnr_profile = {
    "BrannicNR", kCommonTypes | bit(typeCF2), false, command_form_bits, true, false, {0, 4, 6},
    false};
const BoxProfile tovrek_profile = {
    "Tovrek", kCommonTypes | bit(typeCF2), false, command_form_bits, false, true, {0, 4, -1},
    false};

}  // namespace vt::boxes
