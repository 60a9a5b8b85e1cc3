/*
 * Answers requests for response curves, the range the parameters allow, and fitting targets, and
 * takes in microphone and receiver responses. DoSetMicRec leaves those responses in HI, where the
 * curve building picks them up, so they count only for curves asked for afterwards. The curve
 * actions first bring the device to the requested program and keep CurrentProgram in step. The
 * range action also sends limit values to the device and puts the cached ones back on leaving.
 * Targets are computed from an audiogram and remain stored per ear.
 */
#include "logiclayer/unResponseActions.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unProgramWriters.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unResponse.h"
#include "logiclayer/unTarget.h"

using vt::logic::Json;
using vt::logic::JsonInt;

namespace vt::logic {

// BuildFrCurve returns bare members, so braces are added to make the text parse. The result has
// one member per input level.
Json FrCurveOf(int ear, const Json& levels) {
    return Json::parse("{" + BuildFrCurve(ear, levels) + "}").at("frCurve");
}

// Goes through the shortest text that identifies the float, so 0.1f gives 0.1 and not
// 0.10000000149011612 in the reply. If a conversion fails, the plain widened value is returned.
double FloatValue(float value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return value;
    double exact = value;
    std::from_chars(text, end, exact);
    return exact;
}

}  // namespace vt::logic

namespace {

// Must yield the same key as BuildFrCurve writes, because DoGetResponseRange looks its curve up by
// this name.
std::string LevelName(const Json& level) {
    return level.is_string() ? level.get<std::string>() : level.dump();
}

std::size_t Ear(int ear) {
    return static_cast<std::size_t>(ear);
}

// Parameter limits of a program, and the cached values that put the device back afterwards.
struct ParamRanges {
    Json min = Json::object(), max = Json::object(), restore = Json::object();
};

// Walks the requested parameters and collects both limits and the cached value of each. Only the
// names and element keys of basicPA matter, not its values. A parameter missing from cur makes at
// throw.
ParamRanges GetParamRanges(const Json& basicPA, const Json& cur,
                           const std::array<std::int32_t, 26>& row) {
    ParamRanges ranges;
    for (auto it = basicPA.begin(); it != basicPA.end(); ++it) {
        const std::string& name = it.key();
        TPA* detail = nullptr;
        // The first parameter the driver cannot describe ends the walk; those before it keep their
        // ranges.
        if (DEVBRIDGE(GetParamDetail)(name.c_str(), &detail) != 0 || detail == nullptr) break;
        if (it->is_object()) {
            for (auto element = it->begin(); element != it->end(); ++element) {
                const std::string& k = element.key();
                const std::int32_t index = JsonInt(Json(k));
                // Row entry 0 serves MatrixGain, so element k of BEQGain uses entry k + 1: key "0"
                // adds row[1] and key "24" adds row[25], the last one. A larger key throws.
                ranges.max[name][k] =
                    name == "BEQGain" ? detail->Max + row.at(static_cast<std::size_t>(index) + 1)
                                      : detail->Max;
                ranges.min[name][k] = detail->Min;
                const Json& cached = cur.at(name);
                // A cached value that has no entry for this key is used whole.
                ranges.restore[name][k] =
                    cached.is_object() && cached.contains(k) ? cached.at(k) : cached;
            }
        } else {
            ranges.max[name] = detail->Max;
            ranges.min[name] = name == "MatrixGain" ? row[0] : detail->Min;
            ranges.restore[name] = cur.at(name);
        }
    }
    return ranges;
}

// Every value is sent as text. MapChipResult turns 3 into 2, so errCode reads "2".
Json ProgramFailure(int side, std::int32_t program) {
    return Json{{"channel", std::to_string(side)},
                {"success", "false"},
                {"program", std::to_string(program)},
                {"errCode", std::to_string(MapChipResult(3))}};
}

// Puts the device back to the cached values however the range walk ends once it has sent.
class RestoreOnExit {
public:
    // Keeps only a reference, so the values must outlive this object.
    RestoreOnExit(const Json& values, int side, std::int32_t program)
        : values_(values), side_(side), program_(program) {}
    ~RestoreOnExit() {
        // An exception leaving a destructor would end the program, so it is stopped here.
        try {
            SetParamValues(values_, side_, program_);
        } catch (const std::exception&) {
            // Nothing more can be done for the device here.
        }
    }
    // A copy would send the cached values a second time.
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    const Json& values_;
    int side_;
    std::int32_t program_;
};

// A threshold given as a number; anything else, or a number beyond ThresholdLimit, marks it
// missing.
double Threshold(const Json& value) {
    // A threshold sent as text, such as "40", also counts as missing, so one odd entry does not
    // fail the whole request.
    if (!value.is_number()) return MissingThreshold;
    try {
        return vt::logic::JsonReal(value, vt::logic::ThresholdLimit);
    } catch (const std::invalid_argument&) {
        return MissingThreshold;
    }
}

}  // namespace

// Handles only the first element of "params" and throws when there is none.
Json DoGetResponse(Json& request) {
    const Json& item = vt::logic::Params(request).at(0);
    const std::int32_t channel = vt::logic::ItemInt(item, "channel");
    const std::int32_t program = vt::logic::ItemInt(item, "program");
    const Json& levels = item.at("inputLevel");
    // Program 0 is answered without touching the device, with one failed element for each ear of
    // the channel.
    if (program == 0) {
        Json reply = Json::parse(R"({"result":[]})");
        for (int ear : vt::logic::EarsOfChannel(channel))
            reply["result"].push_back(vt::logic::TextElement(ear, false, "2"));
        return reply;
    }
    const vt::logic::DeviceActionVariant variant{
        vt::logic::ParamsItems::First,    vt::logic::EarChoice::BothOrNothing,
        vt::logic::SideSwitch::Reporting, false,
        vt::logic::ReplyForm::Text,       vt::logic::ErrCodeRule::None};
    return vt::logic::RunDeviceAction(request, variant, [&](vt::logic::EarWork& work) {
        THI& hi = HI[Ear(work.ear)];
        const std::int32_t p = vt::logic::ProgramIndex(program);
        // Answered as program 0 is.
        if (!vt::logic::IsInstrumentProgram(program)) return vt::logic::EarResult::Failed(2);
        // The device is switched only when it is on another program, and the cache is updated with
        // it so the next comparison holds.
        if (p != hi.CurrentProgram) {
            DEVBRIDGE(SetCurrentPg)(p);
            hi.CurrentProgram = p;
        }
        work.extras["frCurve"] = vt::logic::FrCurveOf(work.ear, levels);
        return vt::logic::EarResult::Code(0);
    });
}

// Finds how far the curve can move by sending all lower limits, reading a curve, sending all upper
// limits and reading again. The checks on side, side switch and program come first, each with its
// own early reply.
Json DoGetResponseRange(Json& request) {
    Json reply = Json::parse(R"({"result":[]})");
    Json& result = reply["result"];
    const Json& item = vt::logic::Params(request).at(0);
    const std::int32_t side = vt::logic::ItemInt(item, "channel");
    const std::int32_t program = vt::logic::ItemInt(item, "program");
    const Json& levels = item.at("GetRespone");
    const Json& basicPA = item.at("BasicPA");
    if (side != 0 && side != 1) return reply;  // no ear to explore

    if (const std::int32_t refused = vt::logic::SwitchWithSetAllParam(side); refused != 0) {
        // Some switch codes have no element, and the result list then stays empty.
        if (auto element = vt::logic::TextElementOfSwitchCode(side, refused))
            result.push_back(*element);
        return reply;
    }
    THI& hi = HI[Ear(side)];
    const std::int32_t p = vt::logic::ProgramIndex(program);
    if (!vt::logic::IsInstrumentProgram(program)) {
        result.push_back(ProgramFailure(side, program));
        return reply;
    }
    if (p != hi.CurrentProgram) {
        DEVBRIDGE(SetCurrentPg)(p);
        hi.CurrentProgram = p;
    }
    if (program > hi.ProgramCount || p < 0) {
        result.push_back(ProgramFailure(side, program));
        return reply;
    }
    // A copy, so sending the limits below cannot change the values that are to be put back.
    const Json cur = hi.BasicPAList.at(static_cast<std::size_t>(p));
    const ParamRanges ranges =
        GetParamRanges(basicPA, cur, vt::logic::LimitValueRow(vt::logic::LimitRow(side)));

    // Declared after ranges, so it is destroyed first and its reference is still valid. Declared
    // before the first send, so each return and exception below puts the cached values back.
    const RestoreOnExit restore(ranges.restore, side, p);
    // Only the first level is reported: for levels 50 and 80 the reply holds "50" alone.
    const std::string level = LevelName(levels.at(0));
    if (SetParamValues(ranges.min, side, p) != 0) {
        result.push_back(ProgramFailure(side, program));
        return reply;
    }
    // Has to be read before the upper limits are sent, because they replace the lower ones on the
    // device.
    Json minCurve = vt::logic::FrCurveOf(side, levels).at(level);
    if (SetParamValues(ranges.max, side, p) != 0) {
        result.push_back(ProgramFailure(side, program));
        return reply;
    }
    Json maxCurve = vt::logic::FrCurveOf(side, levels).at(level);
    Json element{{"channel", std::to_string(side)},
                 {"success", "true"},
                 {"program", std::to_string(program)}};
    element["frCurve"] =
        Json{{level, Json{{"min", std::move(minCurve)}, {"max", std::move(maxCurve)}}}};
    result.push_back(std::move(element));
    return reply;
}

namespace vt::logic {

const DeviceActionVariant TargetVariant{ParamsItems::Each, EarChoice::BothOrPrevious,
                                        SideSwitch::None,  false,
                                        ReplyForm::Typed,  ErrCodeRule::None};

// Picks the program type row for the ear, computes the target and adds it to the reply. A program
// type outside 0 to 10 fails before anything is stored for the ear.
EarResult TargetOfEar(EarWork& work, const TAudiogram& audiogram) {
    const int ear = work.ear;
    const std::int32_t tid = GetProductTID(ear);
    const std::int32_t programType = ItemInt(work.item, "programType");
    if (programType < 0 || programType > 10) return EarResult::Failed(-1);
    // Without a chipType the value 10 is used, which never takes the branch for chips 1 and 2.
    const std::int32_t chip = OptionalInt(work.item, "chipType").value_or(10);
    std::int32_t t = PgTypeToDevice(programType, tid);
    const Json& config = HI[Ear(ear)].ConfigPA;
    const bool noProduct = !config.contains("ProductID") || JsonInt(config.at("ProductID")) == 0;
    // The else chain moves a type only one step: 5 becomes 6 and does not go on to 7.
    if (noProduct && (chip == 1 || chip == 2)) {
        if (t == 5)
            t = 6;
        else if (t == 6)
            t = 7;
        else if (t == 7)
            t = 1;
    } else if (t == 8) {
        t = 1;
    } else if (t == 9 || t == 10) {
        t = 0;
    }

    EarAudiogram[Ear(ear)] = audiogram;
    const std::int32_t formula = OptionalInt(work.item, "formula").value_or(0);
    // The formula is kept with the audiogram and the target, so the three stored values belong to
    // the same request.
    HI[Ear(ear)].TargetFormula = formula;
    // A reference, so the assignment below updates EarTarget itself.
    TAutofitTarget& target = EarTarget[Ear(ear)];
    target = TargetOfFormula(formula, audiogram, ProgramTypeRow(t));

    Json at50 = Json::array(), at80 = Json::array();
    for (std::size_t i = 0; i < audiogram.size(); ++i) {
        // FloatValue keeps the figures short in the reply; MPO is passed as it is.
        at50.push_back(FloatValue(target.sng50[i]));
        at80.push_back(FloatValue(target.sng80[i]));
    }
    work.extras["TargetFR"] =
        Json{{"50", std::move(at50)}, {"80", std::move(at80)}, {"MPO", target.MPO}};
    return EarResult::Code(0);
}

}  // namespace vt::logic

Json DoGetTarget(Json& request) {
    return vt::logic::RunDeviceAction(
        request, vt::logic::TargetVariant, [](vt::logic::EarWork& work) {
            TAudiogram audiogram;
            audiogram.fill(MissingThreshold);  // thresholds the request does not give are filled in
            const Json& given = work.item.at("audiogram");
            // Extra thresholds are ignored, and a short list leaves the remaining ones marked
            // missing.
            for (std::size_t i = 0; i < audiogram.size() && i < given.size(); ++i)
                audiogram[i] = Threshold(given[i]);
            // Runs once the given thresholds are all in, because TargetOfEar uses the array just
            // as it is left here.
            InterpolateAudiogram(audiogram);
            return vt::logic::TargetOfEar(work, audiogram);
        });
}

Json DoSetMicRec(Json& request) {
    Json reply = Json::parse(R"({"result":[]})");
    for (const Json& item : vt::logic::Params(request)) {
        const Json& channel = item.at("channel");
        // Channel 0 is the first ear; any other number selects the second.
        THI& hi = HI[JsonInt(channel) == 0 ? 0 : 1];
        auto copy = [&item](const char* key, std::array<float, 65>& values, std::uint8_t& set) {
            // Cleared first, so a failure further down leaves the response switched off for
            // BuildFrCurve.
            set = 0;
            try {
                const Json& given = item.at(key);
                // Filled as a copy, so a bad value halfway leaves the stored response whole. A
                // list shorter than 65 keeps the earlier values at the end.
                std::array<float, 65> read = values;
                for (std::size_t i = 0; i < read.size() && i < given.size(); ++i)
                    read[i] = static_cast<float>(vt::logic::JsonReal(given.at(i)));
                values = read;
                set = 1;
            } catch (const std::exception&) {
                // Without usable values the ear's curves go without this response.
            }
        };
        copy("micFR", hi.MicResponse, hi.MicResponseSet);
        copy("recFR", hi.RecResponse, hi.RecResponseSet);
        reply["result"].push_back(
            Json{{"channel", std::to_string(JsonInt(channel))}, {"success", "true"}});
    }
    return reply;
}

// Does nothing with the request and returns no reply.
std::optional<Json> DoGetNoise(Json&) {
    return std::nullopt;
}
