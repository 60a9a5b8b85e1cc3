#pragma once
// Test control of the Kestal16 server stand-in: what it was asked, how it fails, and the
// memory of the Kestal16 instruments it serves.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "devbridge/Kestal16Server.h"

#define KESTAL16SIM_API __attribute__((visibility("default")))

namespace kestal16sim {

using Entries = std::map<std::string, std::int32_t>;

// The dictionaries of one Kestal16 instrument (or of one server object).
struct Memory {
    Entries config;
    std::vector<Entries> programs;
    Entries mda;
};

// The target object as the server's fitting routine last received it.
struct TargetSnapshot {
    std::vector<float> gainTargets1, gainTargets2, gainTargets3;
    std::int16_t optionA = 0, optionB = 0, optionC = 0, optionD = 0, optionE = 0, optionF = 0;
};

// Codes the stand-in answers.
constexpr std::int16_t codeOk = 0;
constexpr std::int16_t codeNoInstrument = 10;       // nothing answers on the ear
constexpr std::int16_t codeNotKestal16 = 11;        // the instrument is of another platform
constexpr std::int16_t codeUnknownInstrument = 12;  // an answer naming no known chip
constexpr std::int16_t codeBoxFailure = 13;         // a call of the box library failed
constexpr std::int16_t kestal16Platform = 24;
constexpr std::uint8_t kestal16ChipCode = 94;
constexpr int programSlots = 6;

// The server numbers the mCard box 2 and reaches the bench through the library of the box of its
// programmer type (HIP32225, MCARD32, nl_threewire, GXVQ, DSXXX), so the bench's switches of that
// box (`<box>.fail`, `<box>.unplug_after`) reach its operations and its calls join the box's
// record. A server told its platform (SetPlatformId) while its type is 2 serves the simulation
// box instead, as the chip drivers do: it asks no instrument, keeps its own values and answers 0.

// Frames of a Kestal16 instrument: a 16-bit header (bits 0-3 the command, 4-7 the block), then
// the block's values, 32 bits each in the order of its entry names. Every answer starts with the
// reply mark and the chip code; the connected command is the all-zero header.
enum class Command : unsigned { Connected = 0, ReadBlock = 1, WriteBlock = 2, Lock = 3, Audio = 4 };
// Blocks: the config, the programs one each, the manufacturer data.
constexpr unsigned configBlock = 0;
constexpr unsigned mdaBlock = 1 + programSlots;
constexpr unsigned blockCount = mdaBlock + 1;
KESTAL16SIM_API const std::vector<std::string>& blockEntries(unsigned block);

// A Kestal16 instrument on the bench. Working memory is what a read block sees and a write block
// changes; Lock burns it into permanent memory.
class KESTAL16SIM_API Kestal16Instrument final : public vt::bench::Instrument {
public:
    Kestal16Instrument();
    std::optional<vt::bench::Bits> answer(const vt::bench::Request& request) override;
    std::vector<vt::bench::MemoryWrite> journal() const override { return journal_.entries(); }
    Memory working;
    Memory permanent;

private:
    vt::bench::MemoryJournal journal_;
};

// The chip code in the connected reply of each platform's instruments; nullopt for a platform
// without instruments of its own.
KESTAL16SIM_API std::optional<std::uint8_t> chipCodeOfPlatform(int platformId);
// An instrument that the server detects as `platformId`: a Kestal16Instrument for 24, else an
// instrument that answers the platform's connected reply.
KESTAL16SIM_API std::shared_ptr<vt::bench::Instrument> instrumentOfPlatform(int platformId);

// Back to the start: the bench is reset and both ears hold a Kestal16 instrument with default
// memory; no failures, empty call log, computed fitting and response.
KESTAL16SIM_API void reset();

// Every operation received, in order, with its arguments, e.g. "SetRLChannel(1)", "Read",
// "AutoFit(24,0)", "Target.OptionA(6)". Dictionary and collection operations are not logged.
KESTAL16SIM_API std::vector<std::string> calls();
KESTAL16SIM_API void clearCalls();

// The next `times` calls of `operation` fail with `status` and `description`. Operation names
// are those of the log without arguments ("Read", "Target.OptionA", "Create_TargetKestal16",
// "Create_G_Kestal16"), or for dictionaries "ParamsDictionary.GetValue",
// "ParamsDictionary.SetValue", "ProgramsDictionary.GetProgram", "SingleCollection.Item", each
// optionally narrowed to one entry or index ("ParamsDictionary.SetValue:Matrix_Gain").
KESTAL16SIM_API void failCall(const std::string& operation, int times = 1,
                              Kestal16_TLB::HRESULT status = Kestal16_TLB::E_FAIL,
                              const std::u16string& description = u"Injected server failure");
// A server operation answers `code` and does nothing else (0 restores normal work).
KESTAL16SIM_API void setCode(const std::string& operation, std::int16_t code);

// The memories of the Kestal16 instrument on an ear; std::logic_error when the ear holds none.
KESTAL16SIM_API Memory& workingMemory(int side);
KESTAL16SIM_API Memory& permanentMemory(int side);
KESTAL16SIM_API Memory defaultMemory();

// Server objects alive, and the values one of them holds (creation order among the live ones).
KESTAL16SIM_API int liveServers();
KESTAL16SIM_API Memory serverState(int index);
// Every object of the stand-in alive (servers, targets, dictionaries, collections, logs).
KESTAL16SIM_API int liveObjects();
KESTAL16SIM_API int liveTargets();

// The response GetFRArray hands out; empty computes it from the active program.
KESTAL16SIM_API void setFrequencyResponse(const std::vector<float>& values);
// Entries the fitting routine puts into program 0; empty computes them from the target.
KESTAL16SIM_API void setFitResult(const Entries& entries);
KESTAL16SIM_API std::optional<TargetSnapshot> lastAutoFitTarget();
// Program 0 of the server's programs as each AutoFit call found it, in call order.
KESTAL16SIM_API std::vector<Entries> autoFitWorkAreas();

}  // namespace kestal16sim
