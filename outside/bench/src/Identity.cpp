/*
 * Finds the kit that fits an instrument and, through it, stamps an identity or reads memory
 * images; it also writes a line-by-line record of box calls, start images and memory changes to
 * one file. Kits sit in one shared list searched in order, and the record is one shared object,
 * each behind its own mutex. Nothing is recorded until openBenchRecord has succeeded. The change
 * recorder works by comparing images taken before and after an action, so it depends on the kit
 * lookup.
 */
#include "bench/Identity.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace vt::bench {

std::vector<IdentityKit> builtinIdentityKits();  // BuiltinIdentities.cpp

namespace {

std::mutex& kitMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers must hold kitMutex while they use the returned reference. The list is filled with the
// built-in kits on first use.
std::vector<IdentityKit>& kits() {
    static std::vector<IdentityKit> all = builtinIdentityKits();
    return all;
}

struct Record {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::map<Box, long> calls;
};

Record& record() {
    static Record* kept = new Record();  // lives until the process ends; stand-ins may call late
    return *kept;
}

// Microseconds on the steady clock, which never runs backwards but has no calendar meaning, so
// only differences between record lines are useful.
long long now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes the record mutex itself, so a caller that already holds it would block. The flush after
// each line hands it to the system at once, so a later crash of the process does not lose it.
void writeLine(const std::string& line) {
    Record& r = record();
    std::lock_guard lock(r.mutex);
    if (r.file == nullptr) return;
    std::fputs(line.c_str(), r.file);
    std::fputc('\n', r.file);
    std::fflush(r.file);
}

std::string joined(const std::vector<std::int32_t>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(words[i]);
    }
    return text;
}

std::string regionFields(const MemoryImage& image) {
    return image.region + (image.permanent ? " p " : " w ") + (image.factory ? "1" : "0");
}

void writeImages(int ear, const char* when, const std::vector<MemoryImage>& images) {
    for (const MemoryImage& image : images) {
        writeLine("image " + std::to_string(ear) + ' ' + when + ' ' + regionFields(image) + ' ' +
                  joined(image.words));
    }
}

}  // namespace

// Added kits go to the end, so an earlier kit that matches the same instrument wins.
void registerIdentityKit(IdentityKit kit) {
    std::lock_guard lock(kitMutex());
    kits().push_back(std::move(kit));
}

// The matchers run with kitMutex held, so a matcher must not register or look up kits itself. The
// result points into the shared list and is not the caller's to delete; null means that no kit
// matched.
const IdentityKit* identityKitOf(Instrument& instrument) {
    std::lock_guard lock(kitMutex());
    for (const IdentityKit& kit : kits())
        if (kit.matches && kit.matches(instrument)) return &kit;
    return nullptr;
}

bool stampIdentity(Instrument& instrument, int seed) {
    const IdentityKit* kit = identityKitOf(instrument);
    if (kit == nullptr || !kit->stamp) return false;
    kit->stamp(instrument, seed);
    return true;
}

std::vector<MemoryImage> memoryImages(Instrument& instrument) {
    const IdentityKit* kit = identityKitOf(instrument);
    return kit != nullptr && kit->images ? kit->images(instrument) : std::vector<MemoryImage>{};
}

// Opening again closes the previous file, empties the new one if it exists and restarts the call
// numbers. If the open fails, the record is simply off.
bool openBenchRecord(const std::string& path) {
    Record& r = record();
    std::lock_guard lock(r.mutex);
    if (r.file != nullptr) std::fclose(r.file);
    r.file = std::fopen(path.c_str(), "w");
    r.calls.clear();
    return r.file != nullptr;
}

bool benchRecordOpen() {
    Record& r = record();
    std::lock_guard lock(r.mutex);
    return r.file != nullptr;
}

void recordBoxCall(Box box, const std::string& call, bool failed, const char* library) {
    long index = 0;
    {
        Record& r = record();
        std::lock_guard lock(r.mutex);
        if (r.file == nullptr) return;
        // A new box starts at 0 in the map, so its first recorded call is number 1. The block ends
        // here to release the mutex before writeLine locks it again.
        index = ++r.calls[box];
    }
    writeLine(std::string("call ") + (library != nullptr ? library : boxName(box)) + ' ' +
              std::to_string(index) + ' ' + std::to_string(now()) + ' ' + (failed ? '1' : '0') +
              ' ' + call);
}

void recordStartImages(Bench& bench) {
    if (!benchRecordOpen()) return;
    for (int ear = 0; ear < 2; ++ear) {
        auto instrument = bench.slot(ear);
        if (!instrument) continue;
        writeImages(ear, "start", memoryImages(*instrument));
        const IdentityKit* kit = identityKitOf(*instrument);
        if (kit == nullptr || !kit->stock) continue;
        if (auto stock = kit->stock(*instrument)) writeImages(ear, "stock", memoryImages(*stock));
    }
}

// The change runs exactly once whether or not a record is open. A word rewritten with the value it
// already had leaves no trace, because only differing words are written.
void recordChanges(Instrument& instrument, int ear, const std::function<void()>& change) {
    if (!benchRecordOpen()) {
        change();
        return;
    }
    const std::vector<MemoryImage> before = memoryImages(instrument);
    change();
    const std::vector<MemoryImage> after = memoryImages(instrument);
    // Images are paired by position, so the kit must return them in the same order both times.
    for (std::size_t r = 0; r < before.size() && r < after.size(); ++r) {
        std::string changes;
        const auto& was = before[r].words;
        const auto& is = after[r].words;
        for (std::size_t i = 0; i < was.size() && i < is.size(); ++i) {
            if (was[i] == is[i]) continue;
            if (!changes.empty()) changes += ',';
            changes +=
                std::to_string(i) + '=' + std::to_string(was[i]) + '>' + std::to_string(is[i]);
        }
        // Words 5,7,9 that become 5,8,1 give "1=7>8,2=9>1"; an image with no differences gets no
        // line.
        if (changes.empty()) continue;
        writeLine("write " + std::to_string(ear) + ' ' + std::to_string(now()) + ' ' +
                  regionFields(after[r]) + ' ' + changes);
    }
}

std::optional<Bits> recordedExchange(Instrument& instrument, int ear, const Request& request) {
    std::optional<Bits> answer;
    recordChanges(instrument, ear, [&] { answer = instrument.answer(request); });
    return answer;
}

}  // namespace vt::bench
