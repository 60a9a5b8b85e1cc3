#pragma once
// A scriptable stand-in for the Devbridge table: every call is recorded as one readable line,
// results come from a script (else the entry's default), and a small instrument per ear answers
// reads with what writes left there.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devbridge/Upublic.h"

namespace vt::test {

class FakeDevbridge {
public:
    struct Detail {
        std::int32_t Max = 0;
        std::int32_t Min = 0;
        std::vector<std::string> Labels;
    };
    struct Instrument {
        bool present = true;        // false: the facade holds no object for the ear (-1)
        std::int32_t programs = 4;  // GetProgramNo answers one less
        std::int16_t currentPg = 0;
        std::map<std::string, std::vector<std::int32_t>> config;
        std::array<std::map<std::string, std::vector<std::int32_t>>, 4> program;
        std::map<std::string, Detail> details;
    };

    // Installs itself into the Devbridge table; the table is emptied again on destruction.
    FakeDevbridge();
    ~FakeDevbridge();
    FakeDevbridge(const FakeDevbridge&) = delete;
    FakeDevbridge& operator=(const FakeDevbridge&) = delete;

    // The next call of `entry` answers `code` (queued in order).
    void answer(const std::string& entry, std::int32_t code);
    // Every call of `entry` without a queued answer answers `code`.
    void answerAlways(const std::string& entry, std::int32_t code);

    // The calls recorded since the last take(), and forget them.
    std::vector<std::string> take();

    std::array<Instrument, 2> ear;
    std::int32_t side = 0;  // the facade's current side
    std::vector<std::string> calls;

    // Used by the table's entries.
    static FakeDevbridge& current();
    std::int32_t result(const std::string& entry, std::int32_t fallback = 0);
    void record(std::string line) { calls.push_back(std::move(line)); }
    std::vector<std::int32_t>* find(const std::string& name);
    std::vector<std::int32_t> slots;  // what the last GetParam points at
    std::unique_ptr<std::int16_t[]> word;
    TPA detail{};
    std::unique_ptr<std::uint64_t[]> labelBlock;
    std::vector<std::string> labelTexts;

private:
    std::map<std::string, std::deque<std::int32_t>> queued_;
    std::map<std::string, std::int32_t> always_;
};

}  // namespace vt::test
