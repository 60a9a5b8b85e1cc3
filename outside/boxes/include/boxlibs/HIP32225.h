/*
 * Declares the calls and the two parameter blocks through which the drivers reach the HI-PRO box.
 * Frames do not travel as plain arguments: a packed block carries the bit count and a pointer to
 * the bytes, so its layout must match the library byte for byte. The calls report 1 for success,
 * the reverse of the libraries that return 0, so their results cannot share one check.
 */
#pragma once
// The HI-PRO box library as the chip drivers import it. 16-bit results, 1 = success.
#include <cstddef>
#include <cstdint>

#include "platform/Abi.h"

extern "C" {

#pragma pack(push, 1)
// Output bit-stream block: bytes 6-7 the bit count, bytes 8-11 (a pointer) the packed frame.
struct THiproOutputBlock {
    // Packing puts this byte directly before a 16-bit field. With natural alignment start would
    // move to offset 2 and bitCount to 8.
    std::uint8_t mode;     // 0
    std::uint16_t start;   // 0
    std::uint16_t repeat;  // 1
    std::uint8_t spare;    // 0
    std::uint16_t bitCount;
    // The block holds only the pointer, so the frame must stay alive while the library uses it. An
    // 80-bit frame takes 10 bytes.
    const std::uint8_t* data;
};
// Input-data block: bytes 6-7 the bit count (requested in, received out), bytes 8-11 the buffer.
struct THiproInputBlock {
    std::uint8_t unused[6];
    // Serves both directions, so set it again before reusing a block: the received count has
    // replaced the requested one.
    std::uint16_t bitCount;
    std::uint8_t* data;
};
#pragma pack(pop)
static_assert(offsetof(THiproOutputBlock, repeat) == 3 &&
              offsetof(THiproOutputBlock, bitCount) == 6 && offsetof(THiproOutputBlock, data) == 8);
static_assert(offsetof(THiproInputBlock, bitCount) == 6 && offsetof(THiproInputBlock, data) == 8);
// The total of 12 needs 4-byte pointers: 8 bytes of fields plus the pointer. With 8-byte pointers
// it would be 16.
VT_ASSERT_SIZE_32(THiproOutputBlock, 12);
VT_ASSERT_SIZE_32(THiproInputBlock, 12);

// GetSystemID fills five texts of this size; the third is the firmware version.
constexpr int kHiproSystemIdText = 32;

#define VT_HIPRO_IMPORT __attribute__((visibility("default"))) std::int16_t VT_STDCALL
VT_HIPRO_IMPORT LoggedIn(std::int16_t user);
VT_HIPRO_IMPORT Login(std::int16_t user);
VT_HIPRO_IMPORT Logout();
VT_HIPRO_IMPORT GetHiProUserID(char* text);  // 8-byte buffer
VT_HIPRO_IMPORT SetHiProUserID(const char* text);
VT_HIPRO_IMPORT SetHIInterfaceToDefault();
VT_HIPRO_IMPORT SetEnable50mAbat(std::int16_t on);
VT_HIPRO_IMPORT SetOutput3Specification(std::int16_t a, std::int16_t b, std::int16_t c);
VT_HIPRO_IMPORT SetOutput4Specification(std::int16_t a, std::int16_t b, std::int16_t c);
VT_HIPRO_IMPORT SetOutput6Specification(std::int16_t a, std::int16_t b, std::int16_t c);
VT_HIPRO_IMPORT SetOutputDataLines(std::int16_t lines);
VT_HIPRO_IMPORT SetInputThresholdVoltage(std::int16_t value);
VT_HIPRO_IMPORT SetOutputVoltage(std::int16_t value);
VT_HIPRO_IMPORT SetProgrammingVoltage(std::int16_t value);
// C linkage allows no overloads, hence separate names for the variants with two, three and ten
// arguments.
VT_HIPRO_IMPORT SetDSDComSpec(std::int16_t a, std::int16_t b);
VT_HIPRO_IMPORT SetDSDComSpecRO(std::int16_t a, std::int16_t b, std::int16_t c);
VT_HIPRO_IMPORT SetDSDComSpecExt(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d,
                                 std::int16_t e, std::int16_t f, std::int16_t g, std::int16_t h,
                                 std::int16_t bitCount, std::int16_t j);
VT_HIPRO_IMPORT SetTimingSpec(std::int16_t value);
VT_HIPRO_IMPORT LearnCommandSequence(std::int16_t sequence);
VT_HIPRO_IMPORT StartDataOutputAndInput(std::int16_t a, std::int16_t b, std::int16_t c);
VT_HIPRO_IMPORT StartDataInput(std::int16_t a);
VT_HIPRO_IMPORT EndCommandSequence();
VT_HIPRO_IMPORT ExecuteCommandSequence(std::int16_t sequence);
VT_HIPRO_IMPORT SetEnableIO(std::int16_t on);
VT_HIPRO_IMPORT SetOutputBitStream(THiproOutputBlock* block);
VT_HIPRO_IMPORT GetInputData(THiproInputBlock* block);
VT_HIPRO_IMPORT SetSelectedHI(std::int16_t ear);
// Each of the five buffers needs kHiproSystemIdText bytes, 160 in all.
VT_HIPRO_IMPORT GetSystemID(char* id1, char* id2, char* firmware, char* id4, char* id5);
VT_HIPRO_IMPORT GetMeasuredIOVoltageValue(std::uint8_t* raw);
#undef VT_HIPRO_IMPORT
}
