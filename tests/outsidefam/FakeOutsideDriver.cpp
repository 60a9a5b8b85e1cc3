/*
 * Stands in for a chip driver in the family tests by handing out a table of function objects. Each
 * of them goes through enter(), which logs the call and then throws or picks the return code as
 * the test has set it up. Records are kept as plain byte blocks: the Set functions copy into them
 * and the Get functions copy out, so a test can plant what the driver holds and inspect what it
 * was sent. The tables point back into this object, which must stay in place and outlive them.
 */
#include "FakeOutsideDriver.h"

#include <algorithm>
#include <stdexcept>

namespace vt::test {

// The blocks start filled with zeros. Their sizes must equal those of the caller's records, since
// each copy moves a whole block without asking how large the other side is.
FakeOutsideDriver::FakeOutsideDriver(std::string prefix, std::size_t paramsSize,
                                     std::size_t configSize, std::size_t params2Size,
                                     std::size_t config2Size)
    : params(paramsSize),
      config(configSize),
      params2(params2Size),
      config2(config2Size),
      prefix_(std::move(prefix)) {}

// The names alone, in calling order, for tests that do not care about arguments.
std::vector<std::string> FakeOutsideDriver::names() const {
    std::vector<std::string> n;
    for (const auto& c : calls) n.push_back(c.name);
    return n;
}

// The call is logged before the throw, so a failing call still shows in the log. A name without an
// entry in codes returns 0, the success value; both lookups use the full name, prefix included.
std::int16_t FakeOutsideDriver::enter(const std::string& name, std::vector<std::int64_t> args) {
    calls.push_back({name, std::move(args)});
    if (throws.count(name)) throw std::runtime_error(name + " failed");
    auto it = codes.find(name);
    return it == codes.end() ? 0 : it->second;
}

// The returned function holds a reference to the block, not a copy, so it hands out whatever the
// test has put there by the time of the call. With a code other than 0 the caller's record stays
// untouched, as after a failed read.
std::function<std::int16_t(std::int16_t, void*)> FakeOutsideDriver::copyOut(
    const std::string& name, std::vector<std::uint8_t>& from) {
    return [this, name, &from](std::int16_t v, void* rec) {
        std::int16_t r = enter(name, {v});
        if (r == 0) std::memcpy(rec, from.data(), from.size());
        return r;
    };
}

// The reverse direction: a code other than 0 leaves the block as it was, so a refused write is not
// seen as stored.
std::function<std::int16_t(std::int16_t, void*)> FakeOutsideDriver::copyIn(
    const std::string& name, std::vector<std::uint8_t>& to, bool second) {
    return [this, name, &to, second](std::int16_t v, void* rec) {
        std::int16_t r = enter(name, {v});
        if (r == 0) {
            std::memcpy(to.data(), rec, to.size());
            // Only params blocks count, told apart by address; a config write does not change the
            // choice. AutoFit uses it to work on the set that was sent last.
            if (&to == &params || &to == &params2) lastSecond_ = second;
        }
        return r;
    };
}

// Fills the table for the drivers with lower-case names, which have a second pair of records
// beside the first.
devbridge::TVeskDriverTable FakeOutsideDriver::veskTable() {
    devbridge::TVeskDriverTable t;
    const std::string p = prefix_;
    // Makes a function that logs its one argument; the name is copied into it, because the local
    // string is gone when the driver is called.
    auto scalar = [this](std::string name) {
        return [this, name](std::int16_t a) { return enter(name, {a}); };
    };
    auto none = [this](std::string name) { return [this, name] { return enter(name, {}); }; };
    t.set_interface_type = scalar(p + "set_interface_type");
    t.set_RL_channel = scalar(p + "set_RL_channel");
    t.set_active_program = scalar(p + "set_active_program");
    t.set_platform_id = scalar(p + "set_platform_id");
    t.initialize = none(p + "initialize");
    t.audio_on = none(p + "audio_on");
    t.mute = none(p + "mute");
    t.lock = none(p + "lock");
    t.close = none(p + "close");
    t.connected = none(p + "connected");
    t.detect = [this, p](void* rec) {
        std::int16_t r = enter(p + "detect", {});
        // As many bytes as the test gave detect are copied, so the caller's record must be at
        // least that large.
        if (r == 0) std::memcpy(rec, detect.data(), detect.size());
        return r;
    };
    t.set_params = copyIn(p + "set_params", params, false);
    t.get_params = copyOut(p + "get_params", params);
    t.set_config = copyIn(p + "set_config", config, false);
    t.get_config = copyOut(p + "get_config", config);
    // These four names are fixed and take no prefix, so return codes and expected calls for them
    // are written as "Vesk2_...", whatever the fake was built with.
    t.Vesk2_set_params = copyIn("Vesk2_set_params", params2, true);
    t.Vesk2_get_params = copyOut("Vesk2_get_params", params2);
    t.Vesk2_set_config = copyIn("Vesk2_set_config", config2, true);
    t.Vesk2_get_config = copyOut("Vesk2_get_config", config2);
    // The page is unsigned here: a page of -1 appears in the log as 65535, while the plain table's
    // Load logs -1.
    t.load = [this, p](std::uint16_t page) { return enter(p + "load", {page}); };
    t.read = [this, p](std::uint16_t page) { return enter(p + "read", {page}); };
    t.set_mic_response = [this, p](const void*) { return enter(p + "set_mic_response", {}); };
    t.set_rec_response = [this, p](const void*) { return enter(p + "set_rec_response", {}); };
    t.get_IntFR_array = [this, p](std::int16_t level, std::int16_t* out) {
        std::int16_t r = enter(p + "get_IntFR_array", {level});
        // The curve is copied even when the code is not 0, unlike the records; only a throw in
        // enter() prevents it. The caller's buffer needs room for all the points the test has put
        // into intFR.
        std::copy(intFR.begin(), intFR.end(), out);
        return r;
    };
    t.get_FR_array = [this, p](std::int16_t level, float* out) {
        std::int16_t r = enter(p + "get_FR_array", {level});
        std::copy(fr.begin(), fr.end(), out);
        return r;
    };
    t.AutoFit = [this, p](std::int16_t version, std::int16_t manf, void*) {
        std::int16_t r = enter(p + "AutoFit", {version, manf});
        // The hook plays the driver's algorithm and edits the block in place, so the next get
        // returns its result. The target passed as the third argument is not looked at, and the
        // hook runs whatever the return code is.
        if (onAutoFit) onAutoFit(lastSecond_ ? params2 : params);
        return r;
    };
    // Program 2 is reported each time, and written before enter(), so it is set even when the call
    // then fails or throws.
    t.get_active_program = [this, p](std::int16_t* pg) {
        *pg = 2;
        return enter(p + "get_active_program", {});
    };
    return t;
}

// The same scheme for the drivers with capitalised names. They have one pair of records only, so
// there is no second set to choose from.
devbridge::TPlainDriverTable FakeOutsideDriver::plainTable() {
    devbridge::TPlainDriverTable t;
    const std::string p = prefix_;
    auto scalar = [this](std::string name) {
        return [this, name](std::int16_t a) { return enter(name, {a}); };
    };
    auto none = [this](std::string name) { return [this, name] { return enter(name, {}); }; };
    t.Initialize = none(p + "Initialize");
    t.Close = none(p + "Close");
    t.Lock = none(p + "Lock");
    t.Mute = none(p + "Mute");
    t.Connected = none(p + "Connected");
    t.Read = scalar(p + "Read");
    t.Load = [this, p](std::int16_t page) {
        const std::int16_t r = enter(p + "Load", {page});
        // Keeps the params as they were at the moment of a successful load, so a test can tell
        // what was loaded from what was merely set afterwards.
        if (r == 0) loadedParams = params;
        return r;
    };
    t.Audio_on = scalar(p + "Audio_on");
    t.Set_active_program = scalar(p + "Set_active_program");
    t.Set_RL_channel = scalar(p + "Set_RL_channel");
    t.Set_interface_type = scalar(p + "Set_interface_type");
    t.Set_platform_id = scalar(p + "Set_platform_id");
    t.SetValidationMode = scalar(p + "SetValidationMode");
    // The log entry has no arguments, and the record is filled only on success, as in the other
    // table.
    t.Detect = [this, p](void* rec) {
        std::int16_t r = enter(p + "Detect", {});
        if (r == 0) std::memcpy(rec, detect.data(), detect.size());
        return r;
    };
    t.Get_params = copyOut(p + "Get_params", params);
    t.Set_params = copyIn(p + "Set_params", params, false);
    t.Get_config = copyOut(p + "Get_config", config);
    t.Set_config = copyIn(p + "Set_config", config, false);
    t.Get_active_program = [this, p](std::int16_t* pg) {
        *pg = 2;
        return enter(p + "Get_active_program", {});
    };
    t.Set_mic_response = [this, p](const void*) { return enter(p + "Set_mic_response", {}); };
    t.Set_rec_response = [this, p](const void*) { return enter(p + "Set_rec_response", {}); };
    t.Get_FR_array = [this, p](std::int16_t level, float* out) {
        std::int16_t r = enter(p + "Get_FR_array", {level});
        std::copy(fr.begin(), fr.end(), out);
        return r;
    };
    t.Get_IntFR_array = [this, p](std::int16_t level, std::int16_t* out) {
        std::int16_t r = enter(p + "Get_IntFR_array", {level});
        std::copy(intFR.begin(), intFR.end(), out);
        return r;
    };
    t.AutoFit = [this, p](std::int16_t version, std::int16_t manf, void*) {
        std::int16_t r = enter(p + "AutoFit", {version, manf});
        // Works on the one params block there is; a test without a hook gets it back unchanged.
        if (onAutoFit) onAutoFit(params);
        return r;
    };
    t.PlayTone = [this, p](std::int16_t f, std::int16_t l, std::int16_t d) {
        return enter(p + "PlayTone", {f, l, d});
    };
    t.Get_DataLog = [this, p](std::int16_t version, void* rec) {
        std::int16_t r = enter(p + "Get_DataLog", {version});
        // Copied whatever the return code is, and with the size of dataLog, so a test must set it
        // no larger than the caller's record.
        std::memcpy(rec, dataLog.data(), dataLog.size());
        return r;
    };
    return t;
}

}  // namespace vt::test
