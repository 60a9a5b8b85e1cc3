#pragma once
// Option-label tables of the chip families. A table serves every parameter with the same labels.
#include <cstdint>
#include <span>

struct TLabelTable {
    const char* const* Labels = nullptr;
    std::int32_t Count = 0;

    constexpr TLabelTable() = default;
    template <std::size_t N>
    constexpr TLabelTable(const char* const (&table)[N])
        : Labels(table), Count(static_cast<std::int32_t>(N)) {}
    constexpr TLabelTable(std::span<const char* const> table)
        : Labels(table.data()), Count(static_cast<std::int32_t>(table.size())) {}
    constexpr bool empty() const { return Count == 0; }
};

namespace labels {
// Program types shared by all families but Vesk.
extern const char* const ProgramTypes[11];
// Program types of a family that knows only one.
extern const char* const ProgramTypeUniversal[1];
extern const char* const OffOn[2];
extern const char* const DisabledEnabled[2];
// "47dB" ... "0dB": index i reads 47 - i.
extern const char* const MatrixGain48[48];
// "0", "2", ... "40": index i reads 2i.
extern const char* const EvenSteps21[21];
// Input selector of the 16-way families: "MIC1", "DAI", ... "Open".
extern const char* const InputMux16[16];
extern const char* const ADSense4[4];  // "Low" ... "Highest"
}  // namespace labels
