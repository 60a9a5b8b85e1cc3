#pragma once
// The simulated instrument bench behind every programming-box stand-in: one per process, two ear
// slots, the boxes' own state (what a real box keeps between calls), fault switches and a record
// of every box-library call. Tests drive it through this API; manual runs through the settings
// file named by VELTARO_SIM (see Bench::loadSettings).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/RecentRecord.h"

#define VT_BENCH_API __attribute__((visibility("default")))

namespace vt::bench {

// One byte per bit, element i = bit i on the wire (the drivers' bit_frame form).
using Bits = std::vector<std::uint8_t>;

enum class Box { Hipro, Mcard, Noahlink, EMiniTec, CF2, Extension, SetupApi };
VT_BENCH_API const char* boxName(Box box);

// One exchange as the instrument sees it, whatever box carried it.
struct Request {
    int ear = 0;                 // 0 left, 1 right
    Box box = Box::Hipro;        // which box clocked it
    Bits bits;                   // the request as clocked out
    std::size_t answerBits = 0;  // how many bits the box clocks back
};

// One write into an instrument's working or permanent memory.
struct MemoryWrite {
    bool permanent = false;           // permanent memory (a burn) or working memory
    std::string command;              // the command that wrote, e.g. "LOADMDA", "Lock"
    int item = 0;                     // page or row the command named
    std::vector<std::int32_t> words;  // what was written
    std::chrono::steady_clock::time_point time;

    bool operator==(const MemoryWrite&) const = default;
};

// The writes an instrument received, oldest first; the oldest go once `limit` is reached.
class VT_BENCH_API MemoryJournal {
public:
    static constexpr std::size_t limit = 4096;
    void add(bool permanent, std::string command, int item, std::vector<std::int32_t> words);
    std::vector<MemoryWrite> entries() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<MemoryWrite> entries_;
};

// A simulated hearing instrument of one platform. Each driver adds its platform's instrument:
// derive from this, answer the platform's command frames, and add a factory line to
// BuiltinInstruments.cpp so a settings file can name it; tests insert it with Bench::insert.
class VT_BENCH_API Instrument {
public:
    virtual ~Instrument();
    // Answer one request frame with `answerBits` bits (a shorter answer is padded with zeros);
    // nullopt when the instrument stays silent (the box then reports that no instrument answered).
    virtual std::optional<Bits> answer(const Request& request) = 0;
    // Every write into its memories so far; an instrument without memory has none.
    virtual std::vector<MemoryWrite> journal() const { return {}; }
};

// The trivial instrument: answers every request with the identification word
// (low byte 0x8B, `chipField` in bits 8-14) in bits 0-15 and echoes request bits 16.. after it;
// bits the request did not carry answer as 1 (so acknowledgement bits of short requests are set).
class VT_BENCH_API LoopbackInstrument final : public Instrument {
public:
    explicit LoopbackInstrument(std::uint8_t chipField = 0x7F) : chipField_(chipField) {}
    std::optional<Bits> answer(const Request& request) override;
    std::vector<Request> requests() const;

private:
    std::uint8_t chipField_;
    mutable std::mutex mutex_;
    RecentRecord<Request> requests_;
};

// Instruments that a settings file can name ("left = loopback"); each driver registers its own
// in BuiltinInstruments.cpp. Names compare case-insensitively.
using InstrumentFactory = std::function<std::shared_ptr<Instrument>()>;

// A fault switch: the `remaining`-th call of `function` (kAnyFunction: of any function of the
// box library) from when it was set fails, with `code` or, without one, the stand-in's own
// failure code for that call.
inline constexpr const char* kAnyFunction = "*";
struct CallFault {
    std::string function;
    int remaining = 1;
    std::optional<int> code;
};

// What each box stand-in keeps and how it can be made to fail.
struct BoxState {
    bool absent = false;         // no box attached: opening fails as with a box unplugged
    bool timingFailure = false;  // exchanges fail in the box's own way (sequence / timing error)
    bool open = false;           // kept by the stand-in
    int side = 0;                // ear selected on the box (boxes that keep one)
    // HI-PRO
    std::string userId;  // the configuration marker text kept in the box
    std::string firmware = "2.10";
    std::uint8_t ioVoltageRaw = 171;  // GetMeasuredIOVoltageValue: (r-128)*3/128 V, ~1 V
    // A GetInputData failed by a switch leaves the answer of the frame before in the block,
    // with its bit count, instead of none.
    bool staleAnswer = false;
    // NOAHlink: the code _nl_init answers when set (256 no driver, 257 no box, 258 in use)
    int nlInitCode = 0;
    // CF2: the port block (word 0 the ear) and the DSD block the library keeps
    std::int16_t cf2Port[6] = {0, 0, 0, 0, 0, 9};
    std::uint8_t cf2Dsd[4] = {0, 0, 0, 0};
    // mCard: the parameter block the card library keeps; the COM port the card sits on (-1: the
    // card answers on any port)
    std::uint8_t mcardParams[32] = {};
    int mcardComPort = -1;
    // Switches of Bench::failCall and Bench::unplug.
    std::vector<CallFault> callFaults;
    int callsUntilUnplug = -1;  // -1: stays plugged in
};

// A PCMCIA device the SetupAPI stand-in lists under its enumerator.
struct PcmciaDevice {
    std::string enumerator;
    std::string friendlyName;
};

class VT_BENCH_API Bench {
public:
    static Bench& instance();  // first use reads VELTARO_SIM when set

    // Empties both slots, clears every box state, switch and record.
    void reset();

    void insert(int ear, std::shared_ptr<Instrument> instrument);
    void remove(int ear);
    std::shared_ptr<Instrument> slot(int ear) const;

    // Called by the box stand-ins: the instrument of `request.ear` answers, or nullopt when the
    // slot is empty or the instrument stays silent.
    std::optional<Bits> exchange(const Request& request);

    // Box state and fault switches; the reference stays valid, guard concurrent use yourself.
    BoxState& box(Box box);

    // Makes the `nth` call (1 = the next one) of the box library's `function` fail, with `code`
    // or the stand-in's own failure code for it. Switches stack; each fires once.
    void failCall(Box box, const std::string& function, int nth = 1,
                  std::optional<int> code = std::nullopt);
    // Pulls the box out after `afterCalls` more calls of its library (0: now): its open session
    // is lost and every later call fails as with no box attached, until plug().
    void unplug(Box box, int afterCalls = 0);
    void plug(Box box);
    // Every call of a box stand-in comes through here: records `call` ("Name(args)"), runs the
    // switches, and gives the code the call must fail with (`failureCode` unless the switch
    // names one), or nullopt to go on. `library` names the caller in the record file when it is
    // not the box's own library (a library that reaches the instrument through the box).
    std::optional<int> enter(Box box, std::string call, int failureCode,
                             const char* library = nullptr);

    // Call record of each box library: "Name(arg,arg)" per call, in order; the latest
    // RecentRecord::kKept of each.
    void record(Box box, std::string call);
    std::vector<std::string> calls(Box box) const;
    void clearCalls();

    std::vector<PcmciaDevice>& pcmciaDevices() { return pcmcia_; }

    static void registerInstrument(const std::string& name, InstrumentFactory factory);
    static std::shared_ptr<Instrument> makeInstrument(
        const std::string& name);  // nullptr if unknown

    // Settings file: "key = value" lines, '#' comments. Keys: left, right (instrument name or
    // "none"); <box>.absent, <box>.timing_failure (0/1) for hipro, mcard, noahlink, eminitec, cf2,
    // extension; hipro.firmware, hipro.user_id, hipro.io_voltage_raw, hipro.stale_answer (0/1);
    // noahlink.init_code;
    // mcard.com_port; <box>.fail = <function>[:<nth>[:<code>]] (repeatable; function * is any);
    // <box>.unplug_after = <calls>; pcmcia = <enumerator>|<friendly name> (repeatable);
    // left.identity, right.identity = <seed> (bench/Identity.h: stamps the slot's instrument);
    // record = <file> (bench/Identity.h: the record file of whole-program runs).
    // Unknown keys and malformed values are reported on stderr.
    // Returns false (and changes nothing) when the file cannot be read.
    bool loadSettings(const std::string& path);

private:
    Bench();
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<Instrument> slots_[2];
    std::map<Box, BoxState> boxes_;
    std::map<Box, RecentRecord<std::string>> calls_;
    std::vector<PcmciaDevice> pcmcia_;
};

// "Name(a,b,c)" for the call records.
template <class... Args>
std::string callText(const char* name, const Args&... args) {
    std::string text = name;
    text += '(';
    bool first = true;
    auto add = [&](const auto& arg) {
        if (!first) text += ',';
        first = false;
        if constexpr (std::is_convertible_v<decltype(arg), std::string>) {
            text += '"';
            text += std::string(arg);
            text += '"';
        } else {
            text += std::to_string(arg);
        }
    };
    (add(args), ...);
    text += ')';
    return text;
}

}  // namespace vt::bench
