/*
 * Gives driver tests a bench that starts empty, a sleeper that stands in for the real one, and
 * helpers to insert an instrument and open a driver on it. The bench is one shared instance, so
 * OnBench resets it before and after a test. An instrument has to be inserted for the same ear
 * that open selects; both default to 0. RecordingInstrument can be wrapped around an instrument to
 * check which requests a driver sent and in what order, without changing the answers.
 */
#pragma once
// An Ulmar-format driver core over the bench's HI-PRO stand-in, with the instruments it talks to.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "BrannicNRPlatform.h"
#include "UlmarDriver.h"
#include "bench/Bench.h"
#include "bench/UlmarInstrument.h"
#include "platform/Clock.h"

namespace ulmar::test {

// Passes every request to `inner` and records the command and row (or item) of each.
class RecordingInstrument final : public vt::bench::Instrument {
public:
    explicit RecordingInstrument(std::shared_ptr<vt::bench::Instrument> inner)
        : inner_(std::move(inner)) {}
    std::optional<vt::bench::Bits> answer(const vt::bench::Request& request) override {
        {
            // Guards only the list. The lock is released before the inner instrument is asked, so
            // a slow answer does not hold up a reader of frames.
            std::lock_guard lock(mutex_);
            int command = 0, item = 0;
            // Both numbers are sent lowest bit first, the command in bits 0 to 3 and the row in
            // bits 4 to 7: 1,0,1,0 followed by 0,1,0,0 is command 5, row 2. A request must have at
            // least eight bits.
            for (int j = 0; j < 4; ++j) {
                command |= request.bits[static_cast<std::size_t>(j)] << j;
                item |= request.bits[static_cast<std::size_t>(4 + j)] << j;
            }
            frames_.emplace_back(command, item);
        }
        return inner_->answer(request);
    }
    // Returns a copy made under the lock, so the caller can walk through it while requests still
    // arrive.
    std::vector<std::pair<int, int>> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // Rows of the frames of `command`, in order.
    std::vector<int> rows(int command) const {
        std::vector<int> rows;
        for (const auto& [c, item] : frames())
            if (c == command) rows.push_back(item);
        return rows;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }

private:
    std::shared_ptr<vt::bench::Instrument> inner_;
    mutable std::mutex mutex_;
    std::vector<std::pair<int, int>> frames_;
};

class OnBench : public ::testing::Test {
protected:
    void SetUp() override {
        bench().reset();
        vt::setSleeper(&sleeper);
    }
    void TearDown() override {
        // The sleeper is a member of the fixture, so its address has to be withdrawn before the
        // fixture is destroyed.
        vt::setSleeper(nullptr);
        bench().reset();
    }
    static vt::bench::Bench& bench() { return vt::bench::Bench::instance(); }

    // A driver of `pf` whose box of `type` is open with `ear` selected.
    static std::unique_ptr<Driver> open(const Platform& pf, I2 type = vt::boxes::typeHipro,
                                        I2 ear = 0) {
        const bool own = &pf == &ulmar_platform();
        auto d = std::make_unique<Driver>(
            pf, own ? vt::boxes::ulmar_profile : vt::boxes::brannicnr_profile);
        // The box type and the ear are set before Initialize. Failures are reported with EXPECT
        // because a fatal ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(d->Set_interface_type(type), 0);
        EXPECT_EQ(d->Set_RL_channel(ear), 0);
        EXPECT_EQ(d->Initialize(), 0);
        return d;
    }
    static std::shared_ptr<vt::bench::UlmarInstrument> insert(vt::bench::UlmarKind kind,
                                                              int ear = 0) {
        auto instrument = std::make_shared<vt::bench::UlmarInstrument>(kind);
        bench().insert(ear, instrument);
        return instrument;
    }

    vt::RecordingSleeper sleeper;
};

inline const Platform& brannicnr() {
    // The function and the namespace share a name. This works because lookup of a name before ::
    // ignores functions.
    return brannicnr::brannicnr_platform();
}

}  // namespace ulmar::test
