#pragma once
// A recording fake of an outside chip driver, offered as the function table a family calls.
// It keeps the driver's copies of the records, so what a family sends comes back on a get.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "OutsideDriverTables.h"

namespace vt::test {

struct FakeCall {
    std::string name;
    std::vector<std::int64_t> args;
    bool operator==(const FakeCall&) const = default;
};

class FakeOutsideDriver {
public:
    // Sizes of the driver's parameter and configuration records; the second pair is
    // VeskDriver's Vesk2_ set.
    FakeOutsideDriver(std::string prefix, std::size_t paramsSize, std::size_t configSize,
                      std::size_t params2Size = 0, std::size_t config2Size = 0);

    devbridge::TVeskDriverTable veskTable();
    devbridge::TPlainDriverTable plainTable();

    std::vector<FakeCall> calls;
    std::vector<std::string> names() const;
    void clear() { calls.clear(); }

    std::map<std::string, std::int16_t> codes;                   // answer of an export (default 0)
    std::set<std::string> throws;                                // exports that throw
    std::vector<std::uint8_t> params, config, params2, config2;  // the driver's copies
    std::vector<std::uint8_t> detect;                            // what detect fills
    std::vector<std::int16_t> intFR = std::vector<std::int16_t>(65, 0);
    std::vector<float> fr = std::vector<float>(65, 0.0f);
    std::vector<std::uint8_t> dataLog;
    // The parameter record the last Load put into the instrument.
    std::vector<std::uint8_t> loadedParams;
    // Runs on AutoFit over the parameter record last sent.
    std::function<void(std::vector<std::uint8_t>&)> onAutoFit;

    template <class T>
    T record(const std::vector<std::uint8_t>& bytes) const {
        T r{};
        std::memcpy(&r, bytes.data(), std::min(sizeof r, bytes.size()));
        return r;
    }
    template <class T>
    void setRecord(std::vector<std::uint8_t>& bytes, const T& r) {
        bytes.resize(sizeof r);
        std::memcpy(bytes.data(), &r, sizeof r);
    }

private:
    std::int16_t enter(const std::string& name, std::vector<std::int64_t> args);
    std::function<std::int16_t(std::int16_t, void*)> copyOut(const std::string& name,
                                                             std::vector<std::uint8_t>& from);
    std::function<std::int16_t(std::int16_t, void*)> copyIn(const std::string& name,
                                                            std::vector<std::uint8_t>& to,
                                                            bool second);

    std::string prefix_;
    bool lastSecond_ = false;
};

}  // namespace vt::test
