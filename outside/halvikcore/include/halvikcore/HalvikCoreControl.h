#pragma once
// Test control of the Halvik chip-programming library stand-in: what it was asked, how it fails,
// and the memories of the Halvik instruments on the bench.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "halvik/HalvikCore.h"

#define HALVIKCORE_API __attribute__((visibility("default")))

namespace halvikcore {

// Named values of one memory image.
using Values = std::map<std::string, std::int32_t>;

constexpr int programMemories = 4;
constexpr int rawSize = 128;
constexpr std::int16_t manufacturerId = 7;

// What an instrument says of itself.
struct Identity {
    std::string hybrid;           // controller name, e.g. "GC5050"
    std::int16_t libraryId = 27;  // library code in the identity memory
    std::int16_t productId = 0;
    std::array<std::uint8_t, 4> serial{};  // raw memory bytes 0-3
    bool valid = true;                     // program memories marked "Valid"
};

// A Halvik instrument on the bench. The library keeps its memories here: the identity memory,
// the raw memory and program memories 0-3 (working: what WriteMemory wrote; permanent: what
// BurnMemory burnt; reads answer what was last written to either).
class HALVIKCORE_API HalvikInstrument final : public vt::bench::Instrument {
public:
    explicit HalvikInstrument(const Identity& identity);
    // The instrument does not answer box frames: only the library talks to it.
    std::optional<vt::bench::Bits> answer(const vt::bench::Request& request) override;

    std::string hybrid;
    Values identity;
    std::array<std::uint8_t, rawSize> raw{};
    std::array<Values, programMemories> working, permanent, lastWritten;
    std::array<std::int32_t, programMemories> states{};  // MemoryInfo State per memory
};

// The bench instruments by name: "halvik3910", "halvikangel4", "halvik55"; nullptr otherwise.
HALVIKCORE_API std::shared_ptr<HalvikInstrument> makeInstrument(const std::string& name);
// The default program values of a library's products (27 or 91), "Valid" included.
HALVIKCORE_API Values defaultProgram(std::int16_t libraryCode);

// Back to the start: bench emptied, no failures, empty call log.
HALVIKCORE_API void reset();

// Every operation received, in order, e.g. "Open(0)", "WriteMemory(1,2)", "BuildImage(2,0,base)",
// "SetValue(WidebandGain,26)" (product parameters only). Bounded: the oldest half goes first.
HALVIKCORE_API std::vector<std::string> calls();
HALVIKCORE_API void clearCalls();

// The next `times` calls of `operation` fail. Names are those of the log without arguments
// ("ReadMemoryInto", "Create_Core2", "Output"), optionally narrowed to a parameter
// ("SetValue:WidebandGain").
HALVIKCORE_API void failCall(const std::string& operation, int times = 1);

// The Halvik instrument on an ear; std::logic_error when the ear holds none.
HALVIKCORE_API HalvikInstrument& instrumentOn(int side);

// The product memory-state flags every product answers (default all false).
HALVIKCORE_API void setMemoryFlags(bool a, bool b, bool c);

}  // namespace halvikcore
