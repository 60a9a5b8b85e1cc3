#pragma once
// The working of the outside chip-driver stand-ins (VeskDriver, QuorthVesk3, Brannic, Sorvel).
// Each stand-in library is a thin shell of exports over one ChipDriverModel living in this
// shared library, so tests reach the same instance that the exports serve: its call log,
// its failure switches and its per-ear records.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chipdriverkit/OutsideBench.h"

namespace vt::outside {

// One call received by a stand-in export: its name and its scalar arguments.
struct DriverCall {
    std::string name;
    std::vector<std::int64_t> args;
    bool operator==(const DriverCall&) const = default;
};

// The layout facts of one record set (parameter and configuration record) that the driver's
// own model needs: sizes and where the gains sit.
struct RecordSetLayout {
    std::size_t paramsSize;
    std::size_t configSize;
    int programs;     // elements per parameter field
    int matrixField;  // matrix gain: code 0 is the highest gain, 47 the lowest
    int beqFirst;     // first band-gain field
    int beqCount;
    int beqMax;
    int highestProgramWord;  // config word holding the highest program number
};

struct DriverLayout {
    std::string name;                       // library name, e.g. "VeskDriver"
    std::vector<std::int16_t> platformIds;  // ids Set_platform_id accepts
    std::vector<RecordSetLayout> sets;      // VeskDriver: Vesk_ set 0, Vesk2_ set 1
    std::size_t detectSize;
    std::int16_t repeatedMuteCode;  // answer of a mute on an already muted instrument
};

constexpr int ResponsePoints = 65;

// Driver codes the stand-ins answer (the shared errorCode values of the chip drivers).
constexpr std::int16_t codeOK = 0;
constexpr std::int16_t codeNoInstrument = 2;
constexpr std::int16_t codeBadArgument = 3;
constexpr std::int16_t codeNotInitialized = 4;
constexpr std::int16_t codeInvalidVersion = 7;
constexpr std::int16_t codeWrongInstrument = 10;

class VT_OUTSIDE_API ChipDriverModel {
public:
    explicit ChipDriverModel(DriverLayout layout);

    const DriverLayout& layout() const { return layout_; }

    // --- test control ---
    std::vector<DriverCall> calls() const { return calls_; }
    std::vector<std::string> callNames() const;
    void clearCalls() { calls_.clear(); }
    // Every later call of the export answers `code` and does nothing else.
    void failWith(const std::string& exportName, std::int16_t code);
    void clearFailures() { failures_.clear(); }
    // Back to the state of a freshly loaded library (calls, failures and records cleared).
    void reset();

    struct Ear {
        std::vector<std::vector<std::uint8_t>> params, config;  // per record set
        std::int16_t activeProgram = 0;
        std::int16_t platformId = -1;
        bool initialised = false;
        int lastSet = 0;  // record set last given to Set_params (fitted by AutoFit)
        std::array<float, ResponsePoints> micResponse{}, recResponse{};
        std::vector<std::uint8_t> target;
        std::vector<std::uint8_t> dataLog;
    };
    Ear& ear(int side) { return ears_.at(side); }
    std::int16_t interfaceType() const { return interfaceType_; }
    std::int16_t currentEar() const { return currentEar_; }

    // --- the exports' working; `name` is the export's name for the call log ---
    std::int16_t setInterfaceType(const char* name, std::int16_t type);
    std::int16_t setRLChannel(const char* name, std::int16_t side);
    std::int16_t initialize(const char* name);
    std::int16_t close(const char* name);
    std::int16_t read(const char* name, std::int16_t page);
    std::int16_t load(const char* name, std::int16_t page);
    std::int16_t lock(const char* name);
    // program -1: no program argument (the driver's active program).
    std::int16_t audioOn(const char* name, std::int16_t program);
    std::int16_t mute(const char* name);
    std::int16_t connected(const char* name);
    std::int16_t detect(const char* name, void* record);
    std::int16_t getParams(const char* name, int set, std::int16_t version, void* record);
    std::int16_t setParams(const char* name, int set, std::int16_t version, const void* record);
    std::int16_t getConfig(const char* name, int set, std::int16_t version, void* record);
    std::int16_t setConfig(const char* name, int set, std::int16_t version, const void* record);
    std::int16_t getActiveProgram(const char* name, std::int16_t* program);
    std::int16_t setActiveProgram(const char* name, std::int16_t program);
    std::int16_t setPlatformId(const char* name, std::int16_t id);
    std::int16_t setMicResponse(const char* name, const float* values);
    std::int16_t setRecResponse(const char* name, const float* values);
    std::int16_t getFRArray(const char* name, std::int16_t level, float* values);
    std::int16_t getIntFRArray(const char* name, std::int16_t level, std::int16_t* values);
    std::int16_t autoFit(const char* name, std::int16_t version, std::int16_t manfId,
                         const void* target, std::size_t targetSize);
    std::int16_t setValidationMode(const char* name, std::int16_t mode);
    std::int16_t playTone(const char* name, std::int16_t frequency, std::int16_t level,
                          std::int16_t duration);
    std::int16_t getDataLog(const char* name, std::int16_t version, void* record, std::size_t size);

    // The response the driver computes for the current ear's settings (dB SPL out).
    std::array<float, ResponsePoints> response(std::int16_t level) const;

private:
    // Records the call; answers the forced code when the export was told to fail.
    std::optional<std::int16_t> enter(const char* name, std::vector<std::int64_t> args);
    bool simulated() const;
    // The instrument of the current ear when it belongs to this driver.
    OutsideInstrument* ownInstrument() const;
    // Code for an exchange with the current ear's instrument that failed.
    std::int16_t noAnswerCode() const;
    Ear& cur() { return ears_[currentEar_]; }
    const Ear& cur() const { return ears_[currentEar_]; }
    void clearRecords();
    std::int16_t copyOut(const char* name, std::int16_t version,
                         const std::vector<std::uint8_t>& from, void* record);
    std::int16_t copyIn(const char* name, std::int16_t version, std::vector<std::uint8_t>& to,
                        const void* record);
    // The current ear's instrument into its records.
    std::int16_t readInstrument();
    // Load (burn false) or lock: the ear's records into its instrument.
    std::int16_t writeInstrument(bool burn);

    DriverLayout layout_;
    std::array<Ear, 2> ears_;
    std::int16_t interfaceType_ = 0;
    std::int16_t currentEar_ = 0;
    std::vector<DriverCall> calls_;
    std::map<std::string, std::int16_t> failures_;
};

// The four stand-ins' models.
VT_OUTSIDE_API ChipDriverModel& veskDriver();
VT_OUTSIDE_API ChipDriverModel& quorthVesk3();
VT_OUTSIDE_API ChipDriverModel& brannicDriver();
VT_OUTSIDE_API ChipDriverModel& sorvelDriver();

// Runs an export's work; nothing thrown leaves the library (answered as a programmer error).
template <class F>
std::int16_t answer(F&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return 8;
    }
}

}  // namespace vt::outside
