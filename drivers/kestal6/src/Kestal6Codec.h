#pragma once
// The 176-bit command frames and the instrument words of parameters, configuration and
// manufacturer data.
#include <cstdint>
#include <vector>

#include "Kestal6State.h"

namespace kestal6 {

enum veskCommand : I2 {
    cmdREADParams = 0,
    cmdREADConfig = 1,
    cmdREADMDA = 2,
    cmdLOADParams = 3,
    cmdDetect = 4,
    cmdLOADConfig = 5,
    cmdLOADMDA = 6,
    cmdLOCKParams = 7,
    cmdLOCKConfig = 8,
    cmdLOCKMDA = 9,
    cmdAUDIO_ON = 10,
    cmdSetVCActivePosition = 11,
    cmdTestTone = 12,
    cmdGetEEPROMData = 13,
    cmdSetValidationMode = 14,
    cmdPlayValidationTone = 15,
    cmdMute = 31,
    cmdConnected = 32,
};
const char* commandName(int command);

constexpr int kChipCode = 91;
constexpr int kReplyHeaderLow = 139;  // bits 0-7 of every reply header

std::uint16_t encodeRatio(float ratio);
float decodeRatio(std::uint16_t word);

// Frames (the driver's request frame; after an answer check it holds the answer).
// Bits 0-15 of a request: command, item and the chip code.
void put_command_header(std::uint8_t* frame, int command, int item);
void build_command_frame(DriverState& s, int command, int item);
// The answer bit_frame becomes the driver's frame; 2 unless it carries a known reply header.
I2 check_answer_frame(DriverState& s, const std::uint8_t* answer);
I2 check_reply_header(const DriverState& s);
I2 decode_connected_reply(const std::uint8_t* frame);
Words frameWords(const std::uint8_t* frame);

// Instrument words of the current ear.
void pack_params_data(DriverState& s);
void unpack_params_row(DriverState& s, int row);
void pack_config_data(DriverState& s);
void unpack_config_data(DriverState& s);
void pack_mda_data(DriverState& s);
void unpack_mda_row(DriverState& s, int row);

std::uint16_t params_checksum(const ParamImage& image);
std::uint16_t config_checksum(const Words& words);
std::uint16_t mda_checksum(const MdaImage& image);
std::uint16_t params_checksum(const DriverState& s);
std::uint16_t config_checksum(const DriverState& s);
std::uint16_t mda_checksum(const DriverState& s);

std::vector<int> changed_param_rows(const DriverState& s);
void remember_written_params(DriverState& s);

// Instrument words of records, shared with the simulated instrument.
ParamImage paramsImage(const Kestal6_Params& native);
void decodeParamsRow(const Words& words, int row, Kestal6_Params& native);
Words configWords(const Kestal6_Config& config, I2 autoSave);
MdaImage mdaImage(const Kestal6_MDA& mda);

}  // namespace kestal6
