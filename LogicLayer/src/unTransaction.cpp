/*
 * Passes clients, audiograms and fitting records between the front end and Noah through the bridge
 * object. The connect action and the client action both maintain NoahConnected, and the client
 * action refuses to go on without it, answering with the error kept in NoahObjectError. Reading a
 * client also refills NoahAudiogram, which the last-target action uses afterwards, so a client has
 * to be read first for its thresholds to count. Errors raised by bridge calls mostly become failed
 * replies with the error text.
 */
#include "logiclayer/unTransaction.h"

#include <cmath>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "logiclayer/NoahBridge.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unResponseActions.h"
#include "platform/BoundedJson.h"
#include "platform/Paths.h"

using vt::logic::Json;

namespace {

// Index i here, in NoahAudiogramKeys and in a TAudiogram means the same frequency, so the tables
// must keep one order.
constexpr std::array<double, 11> NoahFrequencies{125,  250,  500,  750,  1000, 1500,
                                                 2000, 3000, 4000, 6000, 8000};
constexpr std::array<const char*, 11> NoahAudiogramKeys{
    "A125", "A250", "A500", "A750", "A1000", "A1500", "A2000", "A3000", "A4000", "A6000", "A8000"};

// A member as the bridge takes it: texts as they are, other values written as JSON.
std::string TextOf(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Null gives an empty text, not the word null, so callers see it like an absent member.
    return value.is_null() ? std::string() : value.dump();
}

std::string TextOr(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? std::string() : TextOf(*it);
}

// Null counts as absent and gives the fallback; any other value present goes to JsonInt.
std::int32_t IntOr(const Json& object, const char* key, std::int32_t fallback) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? fallback : vt::logic::JsonInt(*it);
}

Json Reply(bool success) {
    return Json{{"result", Json{{"success", success}}}};
}

Json Reply(bool success, std::string data) {
    Json reply = Reply(success);
    reply["result"]["data"] = std::move(data);
    return reply;
}

// A fitting record as the front end wrote it. Records whose quotes reached us escaped only
// parse without the backslashes; a record that parses as it is keeps its own escapes.
std::optional<Json> ParseFittingRecord(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (auto record = vt::json::parseBounded<Json>(text)) return record;
    // Reached only when the text does not parse as it is: {\"id\":1} becomes {"id":1}. If that
    // fails too, the result is empty and the caller leaves the record out.
    std::string bare;
    for (char c : text) {
        if (c != '\\') bare += c;
    }
    return vt::json::parseBounded<Json>(bare);
}

// The answer of AddFitAction and ModFitAction: "success" 0 (or none) means stored.
Json FitActionReply(const std::string& answer) {
    if (answer.empty()) return Reply(false, "Noah gave no answer");
    auto read = vt::json::parseBounded<Json>(answer);
    if (!read || !read->is_object()) return Reply(false, "the answer of Noah is not a JSON object");
    const Json& parsed = *read;
    auto success = parsed.find("success");
    // Only the number 0, null or no member at all counts as stored. A boolean or a text does not,
    // unlike the client answer, where success must be the boolean true.
    const bool stored = success == parsed.end() || success->is_null() ||
                        (success->is_number() && success->get<double>() == 0);
    return Reply(stored, TextOr(parsed, "msg"));
}

// Noah's thresholds of one ear ("right" or "left" of the audiogram action) into the store.
void StoreNoahEar(const Json& audiogram, const char* side, TAudiogram& stored) {
    // Returning early leaves the thresholds as the caller set them, which is NoahMissing for a
    // client request.
    if (!audiogram.is_object()) return;
    auto ear = audiogram.find(side);
    if (ear == audiogram.end() || !ear->is_object()) return;
    for (std::size_t i = 0; i < NoahAudiogramKeys.size(); ++i) {
        auto value = ear->find(NoahAudiogramKeys[i]);
        if (value == ear->end() || !value->is_number()) continue;
        try {
            stored[i] = vt::logic::JsonReal(*value, vt::logic::ThresholdLimit);
        } catch (const std::invalid_argument&) {
            // Not a hearing level: left missing like a threshold Noah did not give.
        }
    }
    // Runs after the whole ear is read, because filling a gap needs the known points on both sides
    // of it.
    InterpolateNoahAudiogram(stored);
}

// Accepts whole numbers only. An empty result equals no code, so an action without a readable type
// matches neither kind in ClientReply.
std::optional<std::int32_t> DatatypeMember(const Json& action, const char* key) {
    auto it = action.find(key);
    if (it == action.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int32_t>();
}

// Members of the client answer are taken out of it, not copied: the answer is dropped after
// the reply is built, and a client may hold a hundred thousand actions.
Json TakeTextOr(Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::string();
    // The move leaves null behind, so taking the same member a second time gives an empty text.
    if (it->is_string()) return std::move(*it);
    return TextOf(*it);
}

// The data of a fitting action: a JSON text, read here, or a value as it stands (the same
// value its text would read back to).
Json TakeFittingData(Json& data) {
    if (data.is_string()) {
        auto parsed = vt::json::parseBounded<Json>(data.get_ref<const std::string&>());
        // ClientReply catches this and drops just the one action, not the client.
        if (!parsed) throw std::invalid_argument("the data of a fitting action is not JSON");
        return std::move(*parsed);
    }
    if (data.is_null()) throw std::invalid_argument("the data of a fitting action is not JSON");
    return std::move(data);
}

// Needs id and data, and raises if either is absent; the other texts default to empty. The action
// is partly emptied on the way, so it cannot be read again afterwards.
Json FittingActionEntry(Json& action, std::int32_t fitId) {
    const std::int32_t id = vt::logic::JsonInt(action.at("id"));
    Json entry = vt::logic::objectWithRoom(6);
    entry["id"] = id;
    // Present only on the entry whose id was asked for; the others have no such member rather than
    // a false one.
    if (id == fitId) entry["selected"] = true;
    entry["desc"] = TakeTextOr(action, "desc");
    entry["data"] = TakeFittingData(action.at("data"));
    entry["createdate"] = TakeTextOr(action, "createdate");
    entry["lastmodifiedDate"] = TakeTextOr(action, "lastmodifiedDate");
    return entry;
}

// A static value, so that ArrayMember can return a reference that outlives the call.
const Json& EmptyArray() {
    static const Json empty = Json::array();
    return empty;
}

const Json& ArrayMember(const Json& object, const char* key) {
    if (!object.is_object()) return EmptyArray();
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : EmptyArray();
}

// The elements of an array member, to take apart; none when there is no such array.
std::span<Json> ArrayElements(Json& object, const char* key) {
    // The span refers to the array inside object, so elements may be changed or replaced while it
    // is in use, but the array must not grow or shrink.
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return {};
    return it->get_ref<Json::array_t&>();
}

// The reply to a client answer that Noah gave as stored, built from the answer's own members;
// raises on a member it cannot read.
Json ClientReply(Json& answer, std::int32_t fitId) {
    // Gives msg something to refer to when the answer has no such member; the client then has
    // empty texts and zero numbers.
    Json noMsg = Json::object();
    auto found = answer.find("msg");
    Json& msg = found != answer.end() ? *found : noMsg;
    // Room for eight members: the six plain ones, sessions and audiogram.
    Json client = vt::logic::objectWithRoom(8);
    client["id"] = IntOr(msg, "id", 0);
    client["firstname"] = TextOr(msg, "firstname");
    client["lastname"] = TextOr(msg, "lastname");
    client["number"] = TextOr(msg, "number");
    client["birthday"] = TextOr(msg, "birthday");
    client["gender"] = IntOr(msg, "gender", 0);
    // This reference is used only until the audiogram member is added below, as a new member may
    // move the others. The fitting actions of all sessions end up in this one flat list.
    Json& sessions = client["sessions"] = Json::array();
    Json* audiogram = nullptr;
    for (Json& session : ArrayElements(msg, "sessions")) {
        for (Json& action : ArrayElements(session, "actions")) {
            const auto code = DatatypeMember(action, "datatype_code");
            const auto format = DatatypeMember(action, "datatype_format");
            if (code == 1 && format == 500) {
                // Just remembered, so when a client has several audiograms the last one wins.
                audiogram = &action;
            } else if (code == 133 && format == 0) {
                try {
                    // The entry is complete before it is appended, so a failure leaves no
                    // half-built element in the list.
                    sessions.push_back(FittingActionEntry(action, fitId));
                } catch (const std::exception&) {
                    // A fitting action we cannot read is not offered.
                }
                // Freed while it is at hand: the reply takes its place.
                action = nullptr;
            }
        }
    }
    if (audiogram != nullptr) {
        auto data = audiogram->find("data");
        // Stays null when the action has no data; StoreNoahEar then leaves both ears missing.
        Json& stored = client["audiogram"];
        if (data != audiogram->end()) stored = std::move(*data);
        // Right is index 1 and left is 0, the order DoGetLastTarget relies on.
        StoreNoahEar(stored, "right", NoahAudiogram[1]);
        StoreNoahEar(stored, "left", NoahAudiogram[0]);
    }
    Json reply = Reply(true);
    reply["result"]["data"] = std::move(client);
    return reply;
}

}  // namespace

// Unlike InterpolateAudiogram, this never extends a line past the known points: both ends repeat
// the nearest known value, and points in between are rounded to whole numbers. With 40 at 500 Hz
// and 60 at 1000 Hz, 750 Hz comes to about 51.7 and is stored as 52. An ear without known points
// stays missing.
void InterpolateNoahAudiogram(TAudiogram& v) {
    auto axis = [](std::size_t i) { return std::log(1.0 + NoahFrequencies[i]); };
    // Index of the last known point. It moves on only after the gap before the current point is
    // filled.
    std::optional<std::size_t> p;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == NoahMissing) continue;
        if (!p) {
            for (std::size_t j = 0; j < i; ++j) v[j] = v[i];
        } else if (i - *p > 1) {
            const double s = (v[i] - v[*p]) / (axis(i) - axis(*p));
            const double c = v[i] - s * axis(i);
            for (std::size_t j = *p + 1; j < i; ++j)
                v[j] = static_cast<double>(RoundHalfUp(s * axis(j) + c));
        }
        p = i;
    }
    if (p) {
        for (std::size_t j = *p + 1; j < v.size(); ++j) v[j] = v[*p];
    }
}

Json DoRegister2Noah4(Json& request) {
    const Json& item = vt::logic::Params(request).at(0);
    std::string moduleName = TextOf(item.at("moduleName"));
    std::string moduleUrl = TextOf(item.at("moduleURL"));
    // With an error code the check returns false on an unreadable path instead of raising. The
    // converted path serves this check alone; Noah gets the address as it came.
    std::error_code ec;
    if (moduleUrl.empty() ||
        !std::filesystem::is_regular_file(vt::paths::fromDesktop(moduleUrl), ec))
        return Reply(false, "file is not found");
    try {
        return Reply(vt::logic::RequireNoahObject().Register2Noah4(moduleName, 0, moduleUrl) == 0);
    } catch (const std::exception& e) {
        return Reply(false, e.what());
    }
}

// Success means only that the call did not raise.
Json DoUnregisterFromNoah4(Json&) {
    try {
        vt::logic::RequireNoahObject().UnregisterFromNoah4();
        return Reply(true);
    } catch (const std::exception& e) {
        return Reply(false, e.what());
    }
}

Json DoConnect2Noah4(Json&) {
    // An existing connection is answered without touching the bridge.
    if (NoahConnected) return Reply(true);
    try {
        auto& noah = vt::logic::RequireNoahObject();
        if (noah.Connect2Noah(0) != 0) {
            NoahConnected = false;
            return Reply(false);
        }
        NoahConnected = true;
        noah.SetSwitchPatientDisconnect(true);
        return Reply(true);
    } catch (const std::exception& e) {
        // Kept for DoSetClientFromNoah, which reports it while there is no connection. A plain
        // refusal above leaves the earlier text in place.
        NoahObjectError = e.what();
        NoahConnected = false;
        return Reply(false, e.what());
    }
}

// Sends two JSON texts to Noah: a header with the ids, serial numbers and first response of each
// ear, and the full fitting records. The state decides between adding a new action and changing
// the one with the given id.
Json DoSetFitDatatoNoah(Json& request) {
    const Json& item = vt::logic::Params(request).at(0);
    const std::int32_t channel = vt::logic::ItemInt(item, "channel");
    const Json& data = item.at("data");
    std::string description;
    // A description in the request wins, even an empty one. Otherwise channels 0 to 2 get a fixed
    // text, and any other channel an empty one.
    if (item.contains("desc")) {
        description = TextOf(item.at("desc"));
    } else if (channel == 0) {
        description = "Left Ear Fitting";
    } else if (channel == 1) {
        description = "Right Ear Fitting";
    } else if (channel == 2) {
        description = "Both Ears Fitting";
    }

    std::int32_t fitActionId = IntOr(data, "id", 0);
    Json header{{"channel", channel},
                {"id", fitActionId},
                {"left_product_id", IntOr(data, "left_product_id", 0)},
                {"left_product_sn", TextOr(data, "left_product_sn")},
                {"right_product_id", IntOr(data, "right_product_id", 0)},
                {"right_product_sn", TextOr(data, "right_product_sn")},
                {"desc", description}};
    Json fitting = Json::object();
    for (const char* key : {"leftFittingRecord", "rightFittingRecord"}) {
        // A record that is empty or does not parse is left out without an error, and its ear then
        // gets no responses in the header either.
        if (auto record = ParseFittingRecord(TextOr(data, key))) fitting[key] = std::move(*record);
    }
    for (auto [key, into] : {std::pair{"leftFittingRecord", "left_responses"},
                             std::pair{"rightFittingRecord", "right_responses"}}) {
        if (!fitting.contains(key)) continue;
        const Json& responses = ArrayMember(fitting[key], "Responses");
        if (!responses.empty()) header[into] = responses[0];
    }

    // Compared in upper case, so "add" works too. Any other state is refused before the bridge is
    // called, and the reply quotes it as it was sent.
    const std::string state = vt::logic::UpperAscii(TextOr(data, "state"));
    if (state != "ADD" && state != "MODIFY")
        return Reply(false,
                     "no fitting action is stored for the state \"" + TextOr(data, "state") + "\"");
    std::string answer;
    try {
        auto& noah = vt::logic::RequireNoahObject();
        answer = state == "ADD"
                     ? noah.AddFitAction(description, header.dump(), fitting.dump())
                     : noah.ModFitAction(description, header.dump(), fitting.dump(), fitActionId);
    } catch (const std::exception& e) {
        // The user must learn that the fitting did not reach Noah.
        return Reply(false, e.what());
    }
    return FitActionReply(answer);
}

Json DoLoadFitDataFromNoah(Json& request) {
    std::int32_t dataId = vt::logic::ItemInt(vt::logic::Params(request).at(0), "dataid");
    std::string answer;
    try {
        answer = vt::logic::RequireNoahObject().LoadFitData(dataId);
    } catch (const std::exception& e) {
        return Reply(false, e.what());
    }
    // An empty answer is reported as not found, apart from an answer that is not JSON.
    if (answer.empty()) return Reply(false, "cannot find");
    auto fitting = vt::json::parseBounded<Json>(answer);
    if (!fitting) return Reply(false, "the fitting data from Noah is not JSON");
    Json reply = Reply(true);
    reply["result"]["data"] = std::move(*fitting);
    return reply;
}

// Type 100 connects anew and reads the current client data; larger types read it over the existing
// connection; smaller ones, and no type at all, go through SelectClient. The result is empty when
// Noah's answer does not say success.
std::optional<Json> DoSetClientFromNoah(Json& request) {
    // Cleared before anything can fail, so that a later target is never computed from the previous
    // client's thresholds.
    for (TAudiogram& ear : NoahAudiogram) ear.fill(NoahMissing);
    const Json& item = vt::logic::Params(request).at(0);
    const std::int32_t type = vt::logic::OptionalInt(item, "type").value_or(-1);
    const std::int32_t fitId = vt::logic::OptionalInt(item, "fitid").value_or(-1);

    if (type == 100) {
        // Dropped first, so the old connection state does not survive a failed attempt.
        NoahConnected = false;
        try {
            auto& noah = vt::logic::RequireNoahObject();
            noah.Connect2Noah(0);  // a refusal shows in the client answer that follows
            NoahConnected = true;
            noah.SetSwitchPatientDisconnect(true);
        } catch (const std::exception& e) {
            NoahObjectError = e.what();
            NoahConnected = false;
        }
    }
    if (!NoahConnected) return Reply(false, NoahObjectError);

    auto& noah = vt::logic::RequireNoahObject();
    const std::string text = type < 100 ? noah.SelectClient() : noah.GetClientData();
    auto answer = vt::json::parseBounded<Json>(text);
    if (!answer || !answer->is_object())
        return Reply(false, "the client data from Noah is not a JSON object");
    auto success = answer->find("success");
    // Only the boolean true counts; the number 1 does not compare equal to it. Otherwise this
    // handler returns no reply.
    if (success == answer->end() || *success != true) return std::nullopt;
    try {
        return ClientReply(*answer, fitId);
    } catch (const std::exception& e) {
        // The front end waits for this reply; a client we cannot read is answered as such.
        return Reply(false, std::string("the client data from Noah cannot be read: ") + e.what());
    }
}

Json DoGetLastTarget(Json& request) {
    return vt::logic::RunDeviceAction(
        request, vt::logic::TargetVariant, [](vt::logic::EarWork& work) {
            // Ear 0 takes the left thresholds and any other ear the right ones, as ClientReply
            // stored them. They are still NoahMissing if the last client had no audiogram.
            return vt::logic::TargetOfEar(work, NoahAudiogram[work.ear == 0 ? 0 : 1]);
        });
}

namespace vt::logic {

// Binds each handler to the action name that requests carry, so a changed name here must change in
// the front end too.
void RegisterNoahActions(ActionTable& table) {
    table.add("register2Noah4", DoRegister2Noah4);
    table.add("unregisterFromNoah4", DoUnregisterFromNoah4);
    table.add("connect2Noah4", DoConnect2Noah4);
    table.add("setFitDatatoNoah", DoSetFitDatatoNoah);
    table.add("LoadFitDataFromNoah", DoLoadFitDataFromNoah);
    table.add("setClientFromNoah", DoSetClientFromNoah);
    table.add("getLastTarget", DoGetLastTarget);
}

}  // namespace vt::logic
