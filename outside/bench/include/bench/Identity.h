#pragma once
// Instruments with identities: factory words and parameter values of their own per slot, so that
// a value landing on the wrong ear, a reset to the stock instrument and a zeroed block all show;
// and the memories of any instrument as named images, which the bench's record file and the
// safety sweep compare word by word.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/Bench.h"

namespace vt::bench {

// One memory region of an instrument as it stands.
struct MemoryImage {
    std::string region;      // "params", "mda", "page", ...
    bool permanent = false;  // permanent memory, or working memory
    bool factory = false;    // factory words: a fitting never changes them unasked
    std::vector<std::int32_t> words;

    bool operator==(const MemoryImage&) const = default;
};

// What the bench knows of one instrument kind: how to give it an identity and how to read its
// memories. Each platform's instrument registers one (BuiltinIdentities.cpp for the bench's own).
struct IdentityKit {
    // True when `instrument` is of this kind.
    std::function<bool(Instrument&)> matches;
    // Stamps identity `seed` (1, 2, ...) into both memories: factory words and parameter values
    // that differ from every other seed's and from the stock instrument's, each block sealed.
    std::function<void(Instrument&, int seed)> stamp;
    // The memories as they stand.
    std::function<std::vector<MemoryImage>(Instrument&)> images;
    // A stock instrument of the same kind (what a fresh one holds), for comparison.
    std::function<std::shared_ptr<Instrument>(Instrument&)> stock;
};

VT_BENCH_API void registerIdentityKit(IdentityKit kit);
// The kit of `instrument`'s kind, or nullptr.
VT_BENCH_API const IdentityKit* identityKitOf(Instrument& instrument);
// Stamps identity `seed`; false when no kit knows the instrument.
VT_BENCH_API bool stampIdentity(Instrument& instrument, int seed);
// The memories of `instrument`; empty when no kit knows it.
VT_BENCH_API std::vector<MemoryImage> memoryImages(Instrument& instrument);

// The record file of whole-program runs (settings key `record`): every box-library call, every
// change of a slot's memory and the slots' images at the start, one line each, flushed as they
// happen so that a run that ends abruptly keeps what it did. Times are microseconds of the
// monotonic clock, which the process that reads the file shares.
//   call <box> <index> <time> <failed 0|1> <text>
//   write <ear> <time> <region> <w|p> <factory 0|1> <word>=<old>><new>,...
//   image <ear> <start|stock> <region> <w|p> <factory 0|1> <word>,<word>,...
VT_BENCH_API bool openBenchRecord(const std::string& path);
VT_BENCH_API bool benchRecordOpen();

// Runs `change` on the memories of `instrument` on `ear` and records what it changed: for a
// stand-in that reaches its instruments without box frames (the Halvik library's programmers).
VT_BENCH_API void recordChanges(Instrument& instrument, int ear,
                                const std::function<void()>& change);

// Called by the bench itself; `library` names the caller in the record (the box's own library
// when null).
void recordBoxCall(Box box, const std::string& call, bool failed, const char* library = nullptr);
void recordStartImages(Bench& bench);
// Runs one exchange of `instrument` on `ear`, recording what it changed in its memories.
std::optional<Bits> recordedExchange(Instrument& instrument, int ear, const Request& request);

}  // namespace vt::bench
