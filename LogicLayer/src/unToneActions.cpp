/*
 * Answers requests that set the validation mode, play tones, store or read an audiogram in the
 * instrument, and read its data log. Actions that only report a result code run through
 * RunDeviceAction; those that return data build one reply element per item and ear and select the
 * instrument themselves with PlainSwitch. The mode remembered in HI links the mode and tone
 * actions, since a tone may first have to switch it. The pure tone goes to a callback instead of
 * the instrument.
 */
#include "logiclayer/unToneActions.h"

#include <array>
#include <string>
#include <vector>

#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/unDataLog.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unPublicLibrary.h"

using vt::logic::DeviceActionVariant;
using vt::logic::EarResult;
using vt::logic::EarWork;
using vt::logic::Json;

namespace {

// The audiogram words sit at word 5 of the manufacturer data, one per frequency.
constexpr std::int32_t AudiogramWord = 5;
// The order is the word order in the instrument. Writing and reading both index this table, so
// moving a name would mislabel audiograms already stored.
constexpr std::array<const char*, 11> AudiogramNames{"125", "250", "500", "750", "1k", "1k5",
                                                     "2k",  "3k",  "4k",  "6k",  "8k"};

std::size_t At(int ear) {
    return static_cast<std::size_t>(ear);
}

const DeviceActionVariant TypedPerItem{
    vt::logic::ParamsItems::Each, vt::logic::EarChoice::BothOrPrevious,
    vt::logic::SideSwitch::Plain, false,
    vt::logic::ReplyForm::Typed,  vt::logic::ErrCodeRule::MapChipResult};

// This is 16383: doubled it gives 32766, which fits a signed 16-bit word, while 16384 would give
// 32768 and wrap.
constexpr std::int32_t MaxToneDuration = 0x7FFF / 2;

// Keeps the low 16 bits as a signed value, so 40000 becomes -25536.
std::int32_t Low16(std::int32_t value) {
    return static_cast<std::int16_t>(value);
}

// The item loop of the actions whose elements are built here member by member.
template <class PerEar>
Json EachItemAndEar(const Json& request, PerEar perEar) {
    Json reply = Json::parse(R"({"result":[]})");
    // Kept across items: an item whose channel names no ear runs on the ears of the item before
    // it, and on ear 0 if there was none.
    std::vector<int> ears{0};
    for (const Json& item : vt::logic::Params(request)) {
        if (auto chosen = vt::logic::EarsOfChannel(vt::logic::ItemInt(item, "channel"));
            !chosen.empty())
            ears = chosen;
        for (int ear : ears) reply["result"].push_back(perEar(ear, item));
    }
    return reply;
}

}  // namespace

Json DoPlayMode(Json& request) {
    return vt::logic::RunDeviceAction(request, TypedPerItem, [](EarWork& work) {
        THI& hi = HI[At(work.ear)];
        const std::int32_t mode = vt::logic::ItemInt(work.item, "mode");
        std::int32_t code = 0;
        // A mode already in force is not sent again and counts as success, since code stays 0.
        if (mode != hi.ValidationMode) {
            code = DEVBRIDGE(SetValidationMode)(mode);
            // A refused mode leaves the instrument where it was.
            if (code == 0) hi.ValidationMode = mode;
        }
        return EarResult::Code(code);
    });
}

Json DoPlayTone(Json& request) {
    return vt::logic::RunDeviceAction(request, TypedPerItem, [](EarWork& work) {
        THI& hi = HI[At(work.ear)];
        const std::int32_t frequency = vt::logic::ItemInt(work.item, "frequency");
        const std::int32_t level = vt::logic::ItemInt(work.item, "level");
        const std::int32_t duration = vt::logic::ItemInt(work.item, "duration");
        // The instrument takes twice the duration as one 16-bit word; a duration that does not
        // fit would play for a length nobody asked for.
        if (duration < 0 || duration > MaxToneDuration) return EarResult::Failed(-1);
        // Only mode 0 is changed, so another mode chosen through DoPlayMode stays in force. The
        // new mode is remembered only once the instrument has accepted it.
        if (hi.ValidationMode == 0 && DEVBRIDGE(SetValidationMode)(1) == 0) hi.ValidationMode = 1;
        return EarResult::Code(
            DEVBRIDGE(PlayTone)(Low16(frequency), Low16(level), Low16(2 * duration)));
    });
}

Json DoPlayPureTone(Json& request, const TAnalysisTransaction::PlayToneCallback& onPlayTone) {
    // Only the first item is played; an empty list raises here.
    const Json& item = vt::logic::Params(request).at(0);
    auto number = [&item](const char* key) { return vt::logic::ItemInt(item, key); };
    const std::int32_t channel = number("channel"), fq = number("fq"), level = number("level");
    const std::int32_t totalTime = number("totalTime"), toneTime = number("toneTime"),
                       gapTime = number("gapTime");
    const bool maskOpposite = number("maskOpposite") != 0;
    // Without a callback nothing is played and success is false.
    const bool played =
        onPlayTone && onPlayTone(channel, fq, level, totalTime, toneTime, gapTime, maskOpposite);
    return Json{{"result", {{"success", played}}}};
}

Json DoSetAudiotoAid(Json& request) {
    return vt::logic::RunDeviceAction(request, TypedPerItem, [](EarWork& work) {
        // Starts at zero, so frequencies absent from the request are written as 0. All eleven
        // words are sent each time, even when the item has no audiogram object.
        std::array<std::int16_t, 11> words{};
        if (auto audiogram = work.item.find("audiogram");
            audiogram != work.item.end() && audiogram->is_object()) {
            for (std::size_t i = 0; i < AudiogramNames.size(); ++i) {
                if (auto it = audiogram->find(AudiogramNames[i]); it != audiogram->end()) {
                    words[i] = static_cast<std::int16_t>(vt::logic::JsonInt(*it));
                }
            }
        }
        return EarResult::Code(DEVBRIDGE(SetManfData)(AudiogramWord, 11, words.data(), 10));
    });
}

Json DoGetAudiofromAid(Json& request) {
    return EachItemAndEar(request, [](int ear, const Json&) {
        // Leaves before the read, because after a refused switch the words could come from the
        // other instrument.
        if (const std::int32_t refused = vt::logic::PlainSwitch(ear); refused != 0)
            return vt::logic::TypedElement(ear, refused, vt::logic::ErrCodeRule::MapChipResult);
        Json element{{"channel", ear}};
        std::array<std::int16_t, 11> words{};
        const std::int32_t code = DEVBRIDGE(GetManfData)(AudiogramWord, 11, words.data(), 10);
        // Added even when the read fails, so a reader of the reply must look at success before
        // using the values.
        Json audiogram = Json::object();
        for (std::size_t i = 0; i < AudiogramNames.size(); ++i)
            audiogram[AudiogramNames[i]] = words[i];
        element["audiogram"] = std::move(audiogram);
        element["success"] = code == 0;
        if (code != 0) element["errCode"] = MapChipResult(static_cast<std::int16_t>(code));
        return element;
    });
}

Json DoGetDataLog(Json& request) {
    // One buffer serves all items and ears of the request; the lambda holds it by reference and
    // log.Events points into it.
    std::vector<TDataLogEvent> events(vt::logic::DataLogCapacity);
    return EachItemAndEar(request, [&events](int ear, const Json&) {
        Json element{{"channel", ear}};
        try {
            if (vt::logic::PlainSwitch(ear) != 0) {
                element["success"] = false;  // the log on the other instrument is not this ear's
                return element;
            }
            // Clears what the previous ear left, so that its events cannot turn up in this ear's
            // statistics.
            std::fill(events.begin(), events.end(), TDataLogEvent{});
            TDataLogStruct log{};
            log.Events = events.data();
            if (DEVBRIDGE(GetDataLog)(&log) != 0) {
                element["success"] = false;
                return element;
            }
            Json stats = vt::logic::DataLogStatistics(log, events.size());
            // The statistics become direct members of the element, next to channel; success is
            // written after them.
            for (auto it = stats.begin(); it != stats.end(); ++it) element[it.key()] = it.value();
            element["success"] = true;
        } catch (const std::exception& e) {
            // The error ends here as a failed element, so the remaining ears and items are still
            // read.
            WriteLog(std::string(" getDataLog: ") + e.what());
            element["success"] = false;
        }
        return element;
    });
}
