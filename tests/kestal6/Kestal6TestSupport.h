/*
 * Stands in for the programmer box behind BoxPort, so that the driver runs without hardware. The
 * housekeeping calls do nothing and report success, while exchange logs the command, passes the
 * request bits to the chip callable and copies back its reply. With type 2 or 6, or no callable
 * set, it answers no programmer; an empty reply means no instrument.
 */
#pragma once
// A box for the driver core that hands every frame straight to a simulated chip.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Kestal6Box.h"
#include "Kestal6Driver.h"
#include "drivers/common/DriverCodes.h"

namespace kestal6::test {

class ChipBox final : public BoxPort {
public:
    using Chip = std::function<std::optional<std::vector<std::uint8_t>>(
        const std::vector<std::uint8_t>&, std::size_t)>;
    std::int32_t type() const override { return type_; }
    bool setType(std::int32_t type) override {
        // Stored before the verdict, so type() gives 4 even after 4 was refused.
        type_ = type;
        return type != 4;
    }
    I2 setExtension(const char*) override { return 0; }
    I2 init() override { return 0; }
    I2 close() override { return 0; }
    I2 setSide(I2) override { return 0; }
    I2 lastError() override { return 0; }
    void armTimingCheck() override {}
    bool timingCheckPending() const override { return false; }
    I2 checkTiming() override { return 0; }
    I2 exchange(int command, int nbits, std::span<const std::uint8_t> request,
                std::span<std::uint8_t> answer) override {
        if (type_ == 2 || type_ == 6 || !chip) return vt::boxes::veskNoProgrammer;
        // Command 33 hands over 80 bits whatever nbits says; the request must hold that many.
        const std::size_t bits = command == 33 ? 80 : static_cast<std::size_t>(nbits);
        frames.push_back(command);
        const auto reply = chip(
            std::vector<std::uint8_t>(request.begin(), request.begin() + static_cast<long>(bits)),
            bits);
        if (!reply) return vt::boxes::veskNoInstrument;
        // Clears what a short reply leaves unfilled. A reply must not be longer than the answer
        // buffer.
        std::fill(answer.begin(), answer.end(), 0);
        std::copy(reply->begin(), reply->end(), answer.begin());
        return 0;
    }

    Chip chip;
    std::vector<int> frames;  // command code of each exchange

private:
    std::int32_t type_ = 0;
};

}  // namespace kestal6::test
