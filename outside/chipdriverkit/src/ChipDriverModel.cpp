/*
 * Plays a chip driver in memory: it keeps two ears' records and moves them to and from the
 * simulated instruments on the bench. An export's work starts in `enter`, which logs the call and
 * may force an answer. Argument checks come next, and a method that talks to an instrument then
 * checks initialisation, the simulated interface and the instrument's owner. The get and set
 * methods for records touch just the current ear's copies; `read` fills these from the instrument,
 * and `load` or `lock` writes them back. So a caller picks interface and ear, initialises, reads,
 * edits and then loads or locks.
 */
#include "chipdriverkit/ChipDriverModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/Clock.h"

namespace vt::outside {

namespace {

// One band-gain code is worth this many dB. `response` multiplies by it and `autoFit` divides by
// it, so a fitted target comes back in the computed response, up to rounding and clamping.
constexpr float BandStepDb = 2.0f;
// The instrument needs this pause after a read, load or lock before the next command.
constexpr std::chrono::milliseconds SettlePause{100};

// Pauses only after success; a failed exchange returns at once. A simulated read, load or lock
// answers codeOK as well, so it also pauses.
std::int16_t settled(std::int16_t code) {
    if (code == codeOK) vt::sleeper().sleepFor(SettlePause);
    return code;
}
// Matrix gain in dB is this number minus the code: code 0 gives 47 dB, code 20 gives 27 dB and
// code 47 gives 0 dB.
constexpr int HighestMatrixCode = 47;

// Reads 16-bit word `wordIndex` of a byte image. Word 3 lies in bytes 6 and 7, so the image needs
// at least 8 bytes; a word past the end reads as 0. memcpy is used because the bytes have no
// guaranteed alignment for a 16-bit access.
std::int16_t word(const std::vector<std::uint8_t>& record, std::size_t wordIndex) {
    std::int16_t v = 0;
    if ((wordIndex + 1) * 2 <= record.size()) std::memcpy(&v, record.data() + wordIndex * 2, 2);
    return v;
}

// Counterpart of `word`: a write past the end is dropped and the image never grows.
void setWord(std::vector<std::uint8_t>& record, std::size_t wordIndex, std::int16_t v) {
    if ((wordIndex + 1) * 2 <= record.size()) std::memcpy(record.data() + wordIndex * 2, &v, 2);
}

// The start of a target record as `autoFit` sees it: two rows of 11 floats. It is filled by a byte
// copy, so order and types must agree with the driver's own record.
struct TargetView {
    float sng50[11];
    float sng80[11];
};

}  // namespace

// The records get their sizes here, since the get and set methods index them by record set from
// the first call on.
ChipDriverModel::ChipDriverModel(DriverLayout layout) : layout_(std::move(layout)) {
    clearRecords();
}

// Puts both ears back to their defaults, uninitialised and with platform id -1, then adds one
// zeroed block per record set. Blocks are added in layout order, so a block's index is its set
// number.
void ChipDriverModel::clearRecords() {
    for (auto& e : ears_) {
        e = Ear{};
        for (const auto& set : layout_.sets) {
            e.params.emplace_back(set.paramsSize, 0);
            e.config.emplace_back(set.configSize, 0);
        }
    }
}

// The layout stays, and so do the instruments on the bench.
void ChipDriverModel::reset() {
    clearRecords();
    interfaceType_ = 0;
    currentEar_ = 0;
    calls_.clear();
    failures_.clear();
}

// Names come in call order and include calls answered by a forced code, because `enter` logs
// before it looks for one.
std::vector<std::string> ChipDriverModel::callNames() const {
    std::vector<std::string> names;
    for (const auto& c : calls_) names.push_back(c.name);
    return names;
}

// The key must equal the name the export passes to `enter`. A second call for the same export
// replaces its code. Forcing codeOK also skips the export's work, because callers test whether a
// code is present, not whether it is zero.
void ChipDriverModel::failWith(const std::string& exportName, std::int16_t code) {
    failures_[exportName] = code;
}

// An empty result means "go on". The log entry is made first, so calls with bad arguments or
// forced failures are recorded too.
std::optional<std::int16_t> ChipDriverModel::enter(const char* name,
                                                   std::vector<std::int64_t> args) {
    calls_.push_back({name, std::move(args)});
    auto it = failures_.find(name);
    if (it != failures_.end()) return it->second;
    return std::nullopt;
}

// With this interface type the methods that exchange data answer codeOK without looking at the
// bench, so the ear's records keep their contents.
bool ChipDriverModel::simulated() const {
    return interfaceType_ == 2;
}

// The pointer is borrowed: the bench owns the instrument, so use it within the call and do not
// store it. The match is on the driver's name, which must equal the layout's name exactly.
OutsideInstrument* ChipDriverModel::ownInstrument() const {
    auto inst = instrumentAt(currentEar_);
    if (inst && inst->driver == layout_.name) return inst.get();
    return nullptr;
}

// Meant for use after `ownInstrument` found nothing: a taken slot then holds some other driver's
// or platform's instrument, code 10, and an empty slot gives code 2.
std::int16_t ChipDriverModel::noAnswerCode() const {
    return slotTaken(currentEar_) ? codeWrongInstrument : codeNoInstrument;
}

std::int16_t ChipDriverModel::setInterfaceType(const char* name, std::int16_t type) {
    if (auto f = enter(name, {type})) return *f;
    if (type < 0 || type > 5) return codeBadArgument;
    // A real change of interface ends the initialisation of both ears, so `initialize` must run
    // again. Setting the same type again keeps it.
    if (type != interfaceType_) {
        for (auto& e : ears_) e.initialised = false;
    }
    interfaceType_ = type;
    return codeOK;
}

std::int16_t ChipDriverModel::setRLChannel(const char* name, std::int16_t side) {
    if (auto f = enter(name, {side})) return *f;
    // `cur` indexes the ears without a bounds check, so this test keeps the index valid. A refused
    // side leaves the earlier choice in force.
    if (side != 0 && side != 1) return codeBadArgument;
    currentEar_ = side;
    return codeOK;
}

// Initialises both ears at once, whichever is current, and does not contact an instrument.
std::int16_t ChipDriverModel::initialize(const char* name) {
    if (auto f = enter(name, {})) {
        // A forced answer also clears the flags, so an earlier initialisation does not stay in
        // force after a failed one.
        for (auto& e : ears_) e.initialised = false;
        return *f;
    }
    for (auto& e : ears_) e.initialised = true;
    return codeOK;
}

// Ends initialisation only; records, chosen ear and interface type survive until `reset`.
std::int16_t ChipDriverModel::close(const char* name) {
    if (auto f = enter(name, {})) return *f;
    for (auto& e : ears_) e.initialised = false;
    return codeOK;
}

// The page is logged but does not narrow the transfer: both the parameter and the configuration
// image are read.
std::int16_t ChipDriverModel::read(const char* name, std::int16_t page) {
    if (auto f = enter(name, {page})) return *f;
    return settled(readInstrument());
}

std::int16_t ChipDriverModel::readInstrument() {
    // Initialisation is tested before the simulated interface, so even a simulated read needs
    // `initialize` first.
    if (!cur().initialised) return codeNotInitialized;
    if (simulated()) return codeOK;
    auto* inst = ownInstrument();
    if (inst == nullptr) return noAnswerCode();
    // The instrument decides which record set is filled; the ear's other sets keep what they had.
    auto set = static_cast<std::size_t>(inst->recordSet);
    cur().params.at(set) = inst->params;
    cur().config.at(set) = inst->config;
    // `copyOut` and `copyIn` take the block's length as the record size, so an image of another
    // length is cut or zero-filled to the layout's size.
    cur().params[set].resize(layout_.sets[set].paramsSize);
    cur().config[set].resize(layout_.sets[set].configSize);
    return codeOK;
}

// Mirror of `readInstrument`: the set is again the instrument's own, so edits made to another set
// are not sent.
std::int16_t ChipDriverModel::writeInstrument(bool burn) {
    if (!cur().initialised) return codeNotInitialized;
    if (simulated()) return codeOK;
    auto* inst = ownInstrument();
    if (inst == nullptr) return noAnswerCode();
    auto set = static_cast<std::size_t>(inst->recordSet);
    inst->params = cur().params.at(set);
    inst->config = cur().config.at(set);
    // Load and lock store the same images; only the counter tells them apart.
    ++(burn ? inst->locks : inst->loads);
    return codeOK;
}

std::int16_t ChipDriverModel::load(const char* name, std::int16_t page) {
    if (auto f = enter(name, {page})) return *f;
    return settled(writeInstrument(false));
}

std::int16_t ChipDriverModel::lock(const char* name) {
    if (auto f = enter(name, {})) return *f;
    return settled(writeInstrument(true));
}

// A negative program means the caller gave none: it is left out of the log and the ear's stored
// program is used.
std::int16_t ChipDriverModel::audioOn(const char* name, std::int16_t program) {
    std::vector<std::int64_t> args;
    if (program >= 0) args.push_back(program);
    if (auto f = enter(name, std::move(args))) return *f;
    if (!cur().initialised) return codeNotInitialized;
    // Stored before the instrument is looked up, so the choice stays even when nothing answers.
    if (program >= 0) cur().activeProgram = program;
    if (simulated()) return codeOK;
    auto* inst = ownInstrument();
    if (inst == nullptr) return noAnswerCode();
    inst->muted = false;
    inst->activeProgram = cur().activeProgram;
    return codeOK;
}

std::int16_t ChipDriverModel::mute(const char* name) {
    if (auto f = enter(name, {})) return *f;
    if (!cur().initialised) return codeNotInitialized;
    if (simulated()) return codeOK;
    auto* inst = ownInstrument();
    if (inst == nullptr) return noAnswerCode();
    // The instrument remembers its mute until `audioOn` or `setActiveProgram` lifts it; a second
    // mute before that gets the layout's own code.
    if (inst->muted) return layout_.repeatedMuteCode;
    inst->muted = true;
    return codeOK;
}

std::int16_t ChipDriverModel::connected(const char* name) {
    if (auto f = enter(name, {})) return *f;
    if (!cur().initialised) return codeNotInitialized;
    if (simulated()) return codeOK;
    return ownInstrument() != nullptr ? codeOK : noAnswerCode();
}

std::int16_t ChipDriverModel::detect(const char* name, void* record) {
    if (auto f = enter(name, {})) return *f;
    if (record == nullptr) return codeBadArgument;
    if (!cur().initialised) return codeNotInitialized;
    // On the simulated interface the caller's record is left untouched although the answer is
    // codeOK.
    if (simulated()) return codeOK;
    auto* inst = ownInstrument();
    if (inst == nullptr) return noAnswerCode();
    // The caller's buffer must hold the layout's detect size. Clearing first gives a shorter page
    // a zero tail, and the minimum below cuts a longer one.
    std::memset(record, 0, layout_.detectSize);
    std::memcpy(record, inst->detect.data(), std::min(inst->detect.size(), layout_.detectSize));
    return codeOK;
}

// Serves the ear's copy without needing initialisation or an instrument. The caller's buffer must
// hold the whole record, as the length comes from the stored block.
std::int16_t ChipDriverModel::copyOut(const char* name, std::int16_t version,
                                      const std::vector<std::uint8_t>& from, void* record) {
    if (auto f = enter(name, {version})) return *f;
    if (version != 1) return codeInvalidVersion;
    if (record == nullptr) return codeBadArgument;
    std::memcpy(record, from.data(), from.size());
    return codeOK;
}

// Overwrites the stored block in full, reading as many bytes as it holds. A refused version or
// null record leaves it unchanged.
std::int16_t ChipDriverModel::copyIn(const char* name, std::int16_t version,
                                     std::vector<std::uint8_t>& to, const void* record) {
    if (auto f = enter(name, {version})) return *f;
    if (version != 1) return codeInvalidVersion;
    if (record == nullptr) return codeBadArgument;
    std::memcpy(to.data(), record, to.size());
    return codeOK;
}

// Answers from the ear's copy, so the instrument's values appear only after a `read`. The set is
// looked up before `enter` runs, so an unknown set throws without being logged.
std::int16_t ChipDriverModel::getParams(const char* name, int set, std::int16_t version,
                                        void* record) {
    return copyOut(name, version, cur().params.at(static_cast<std::size_t>(set)), record);
}

std::int16_t ChipDriverModel::setParams(const char* name, int set, std::int16_t version,
                                        const void* record) {
    auto code = copyIn(name, version, cur().params.at(static_cast<std::size_t>(set)), record);
    // `response` and `autoFit` work on the set given here last; a refused record does not move
    // that choice.
    if (code == codeOK) cur().lastSet = set;
    return code;
}

std::int16_t ChipDriverModel::getConfig(const char* name, int set, std::int16_t version,
                                        void* record) {
    return copyOut(name, version, cur().config.at(static_cast<std::size_t>(set)), record);
}

// Leaves `lastSet` alone, so writing a configuration does not change which set is fitted.
std::int16_t ChipDriverModel::setConfig(const char* name, int set, std::int16_t version,
                                        const void* record) {
    return copyIn(name, version, cur().config.at(static_cast<std::size_t>(set)), record);
}

// Reports the ear's stored program, not the instrument's, and works without initialisation.
std::int16_t ChipDriverModel::getActiveProgram(const char* name, std::int16_t* program) {
    if (auto f = enter(name, {})) return *f;
    if (program == nullptr) return codeBadArgument;
    *program = cur().activeProgram;
    return codeOK;
}

std::int16_t ChipDriverModel::setActiveProgram(const char* name, std::int16_t program) {
    if (auto f = enter(name, {program})) return *f;
    // The limit comes from record set 0, whichever set the instrument uses.
    if (program < 0 || program >= layout_.sets[0].programs) return codeBadArgument;
    // Stored ahead of the initialisation check, so the program is remembered even when the answer
    // is codeNotInitialized.
    cur().activeProgram = program;
    if (!cur().initialised) return codeNotInitialized;
    if (simulated()) return codeOK;
    auto* inst = ownInstrument();
    if (inst == nullptr) return noAnswerCode();
    inst->activeProgram = program;
    inst->muted = false;
    return codeOK;
}

// Only ids in the layout's list are accepted; the id is kept per ear and no instrument is asked.
std::int16_t ChipDriverModel::setPlatformId(const char* name, std::int16_t id) {
    if (auto f = enter(name, {id})) return *f;
    const auto& ids = layout_.platformIds;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return codeBadArgument;
    cur().platformId = id;
    return codeOK;
}

// Copies 65 floats into the current ear, so the caller's array may go afterwards. `response` adds
// them point by point.
std::int16_t ChipDriverModel::setMicResponse(const char* name, const float* values) {
    if (auto f = enter(name, {})) return *f;
    if (values == nullptr) return codeBadArgument;
    std::copy(values, values + ResponsePoints, cur().micResponse.begin());
    return codeOK;
}

std::int16_t ChipDriverModel::setRecResponse(const char* name, const float* values) {
    if (auto f = enter(name, {})) return *f;
    if (values == nullptr) return codeBadArgument;
    std::copy(values, values + ResponsePoints, cur().recResponse.begin());
    return codeOK;
}

// Sums input level, matrix gain, band gain and the two response corrections at each point. With
// level 60, matrix code 20, band code 3 and zero corrections, a point is 60 + 27 + 6 = 93.
std::array<float, ResponsePoints> ChipDriverModel::response(std::int16_t level) const {
    const Ear& e = cur();
    const auto& set = layout_.sets.at(static_cast<std::size_t>(e.lastSet));
    const auto& p = e.params.at(static_cast<std::size_t>(e.lastSet));
    // `audioOn` stores a program without an upper limit, so it is clamped to a column that exists.
    int pg = std::clamp<int>(e.activeProgram, 0, set.programs - 1);
    // A field's values for all programs lie side by side: with 4 programs, field 2 of program 1 is
    // word 2 * 4 + 1 = 9.
    auto at = [&](int field) {
        return word(p, static_cast<std::size_t>(field * set.programs + pg));
    };
    float gain = static_cast<float>(HighestMatrixCode -
                                    std::clamp<int>(at(set.matrixField), 0, HighestMatrixCode));
    std::array<float, ResponsePoints> r{};
    for (int i = 0; i < ResponsePoints; ++i) {
        // Spreads the 65 points evenly over the bands. With 12 bands, points 0 to 5 use band 0,
        // point 6 starts band 1 and point 64 uses band 11, so the index stays below the count.
        int band = i * set.beqCount / ResponsePoints;
        float beq = BandStepDb *
                    static_cast<float>(std::clamp<int>(at(set.beqFirst + band), 0, set.beqMax));
        r[static_cast<std::size_t>(i)] = static_cast<float>(level) + gain + beq +
                                         e.micResponse[static_cast<std::size_t>(i)] +
                                         e.recResponse[static_cast<std::size_t>(i)];
    }
    return r;
}

std::int16_t ChipDriverModel::getFRArray(const char* name, std::int16_t level, float* values) {
    if (auto f = enter(name, {level})) return *f;
    if (values == nullptr) return codeBadArgument;
    auto r = response(level);
    std::copy(r.begin(), r.end(), values);
    return codeOK;
}

// Gives the response in tenths of a dB, cut toward zero: 93.27 becomes 932.
std::int16_t ChipDriverModel::getIntFRArray(const char* name, std::int16_t level,
                                            std::int16_t* values) {
    if (auto f = enter(name, {level})) return *f;
    if (values == nullptr) return codeBadArgument;
    auto r = response(level);
    for (int i = 0; i < ResponsePoints; ++i)
        values[i] = static_cast<std::int16_t>(std::trunc(r[static_cast<std::size_t>(i)] * 10.0f));
    return codeOK;
}

// Fits the ear's copy of the set last given to `setParams`; a later `load` or `lock` is needed to
// reach the instrument. The version is logged but not checked.
std::int16_t ChipDriverModel::autoFit(const char* name, std::int16_t version, std::int16_t manfId,
                                      const void* target, std::size_t targetSize) {
    if (auto f = enter(name, {version, manfId})) return *f;
    if (target == nullptr) return codeBadArgument;
    Ear& e = cur();
    e.target.assign(static_cast<const std::uint8_t*>(target),
                    static_cast<const std::uint8_t*>(target) + targetSize);
    TargetView t{};
    std::memcpy(&t, target, sizeof t);
    const auto& set = layout_.sets.at(static_cast<std::size_t>(e.lastSet));
    auto& p = e.params.at(static_cast<std::size_t>(e.lastSet));
    // Program 0 is the column the caller prepared: overall gain from the mean target, band
    // gains from each band's excess over it.
    float mean = std::accumulate(std::begin(t.sng50), std::end(t.sng50), 0.0f) / 11.0f;
    // A NaN or infinity in any `sng50` entry carries into the mean, so this one test stops it
    // before rounding. No parameter word has been written yet.
    if (!std::isfinite(mean)) return codeBadArgument;
    // Ten targets of 30 and one of 41 have mean 31, giving matrix code 47 - 31 = 16. The band at
    // 41 has an excess of 10, so its code is 5 if the layout's maximum allows it.
    long matrix = std::clamp(HighestMatrixCode - std::lround(mean), 0L, long{HighestMatrixCode});
    setWord(p, static_cast<std::size_t>(set.matrixField * set.programs),
            static_cast<std::int16_t>(matrix));
    for (int b = 0; b < set.beqCount; ++b) {
        // Picks one of the 11 targets for each band. Bands below the mean get 0, since band codes
        // can only add gain.
        float excess = std::max(0.0f, t.sng50[b * 11 / set.beqCount] - mean);
        long code = std::clamp(std::lround(excess / BandStepDb), 0L, long{set.beqMax});
        setWord(p, static_cast<std::size_t>((set.beqFirst + b) * set.programs),
                static_cast<std::int16_t>(code));
    }
    return codeOK;
}

// The mode is checked before initialisation, so a bad value answers codeBadArgument even on a
// closed driver.
std::int16_t ChipDriverModel::setValidationMode(const char* name, std::int16_t mode) {
    if (auto f = enter(name, {mode})) return *f;
    if (mode != 0 && mode != 1) return codeBadArgument;
    if (!cur().initialised) return codeNotInitialized;
    if (simulated()) return codeOK;
    auto* inst = ownInstrument();
    if (inst == nullptr) return noAnswerCode();
    inst->validationMode = mode;
    return codeOK;
}

std::int16_t ChipDriverModel::playTone(const char* name, std::int16_t frequency, std::int16_t level,
                                       std::int16_t duration) {
    if (auto f = enter(name, {frequency, level, duration})) return *f;
    // Frequency and level are limited to small ranges, 0 to 7 and 0 to 16, and a zero duration is
    // accepted.
    if (frequency < 0 || frequency > 7 || level < 0 || level > 16 || duration < 0)
        return codeBadArgument;
    if (!cur().initialised) return codeNotInitialized;
    if (simulated()) return codeOK;
    auto* inst = ownInstrument();
    if (inst == nullptr) return noAnswerCode();
    // Tones pile up on the instrument in playing order; a simulated call adds none.
    inst->tones.push_back({frequency, level, duration});
    return codeOK;
}

std::int16_t ChipDriverModel::getDataLog(const char* name, std::int16_t version, void* record,
                                         std::size_t size) {
    if (auto f = enter(name, {version})) return *f;
    if (version != 1) return codeInvalidVersion;
    if (record == nullptr) return codeBadArgument;
    // From here the code is carried to the end instead of returned, because the record is filled
    // even when the transfer fails. The version and null checks above leave it untouched.
    std::int16_t code = codeOK;
    if (!cur().initialised) {
        code = codeNotInitialized;
    } else if (!simulated()) {
        if (auto* inst = ownInstrument())
            cur().dataLog = inst->dataLog;
        else
            code = noAnswerCode();
    }
    // The ear's copy of the log goes out whatever the transfer answered.
    std::memset(record, 0, size);
    std::memcpy(record, cur().dataLog.data(), std::min(size, cur().dataLog.size()));
    return code;
}

}  // namespace vt::outside
