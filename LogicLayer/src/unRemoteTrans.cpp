/*
 * Registers the remote-fitting actions in an ActionTable and sorts action names into those a peer
 * may run, those without a reply and those kept local in remote mode. A handler fetches the client
 * when a request arrives, reads what it needs from the first element of "params" and calls the
 * client with CurrentSession. A handler that returns nothing leaves the answer to a later notice.
 * When there is no client, Require throws and the wrapper around the handlers turns that into a
 * failure reply.
 */
#include "logiclayer/unRemoteTrans.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "logiclayer/ServiceState.h"
#include "logiclayer/unConfig.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unPTPClient.h"
#include "logiclayer/unPublicLibrary.h"
#include "platform/CodePage.h"

namespace vt::logic {

namespace {

// Compares whole names without regard to ASCII case, so "GETVCODE" finds "getVCode". N is deduced,
// so one function serves tables of different length.
template <std::size_t N>
bool Listed(const std::string_view (&names)[N], std::string_view action) {
    std::string upper = UpperAscii(action);
    return std::any_of(std::begin(names), std::end(names),
                       [&](std::string_view name) { return UpperAscii(name) == upper; });
}

// Device, guided-gain and tone/autofit/data-log actions, and the tone and audiogram hand-over.
constexpr std::string_view kFittingWork[] = {"detect",
                                             "detectRead",
                                             "simula",
                                             "get",
                                             "getDetail",
                                             "getResponseRange",
                                             "set",
                                             "read",
                                             "write",
                                             "writeSave",
                                             "save",
                                             "beep",
                                             "getResponse",
                                             "getNoise",
                                             "audioOn",
                                             "mute",
                                             "getProgramType",
                                             "setProgramType",
                                             "getTarget",
                                             "setMicRec",
                                             "autofit",
                                             "copyProgram",
                                             "setProgramNo",
                                             "getProgramNo",
                                             "setCurrentPg",
                                             "getCurrentPg",
                                             "changeProductID",
                                             "guiLGain",
                                             "guiHGain",
                                             "guiHGainOver4K",
                                             "guiHGainOver3K",
                                             "guiOverallGain",
                                             "guiMPO",
                                             "guiLHGain",
                                             "guiHHGain",
                                             "guiFBCEnable",
                                             "SetHGain",
                                             "SetLGain",
                                             "optimiseFitting",
                                             "playTone",
                                             "playMode",
                                             "setAudiotoAid",
                                             "getAudiofromAid",
                                             "getAutofitParam",
                                             "getDataLog",
                                             "playPureTone",
                                             "getAudiogram",
                                             "sendAudiogram"};

// The lists overlap on purpose of use: getAudiogram is here and in kFittingWork. The name
// resRemote is here too, although its handler answers an unusable "connect" at once.
constexpr std::string_view kNoReply[] = {"getVCode",     "logout",     "reqRemote",  "resRemote",
                                         "getAudiogram", "getUsers",   "updateSelf", "talk",
                                         "kill",         "executefile"};

// endRemote is here but not in kNoReply, because its handler returns a success reply.
constexpr std::string_view kLocalInRemoteMode[] = {
    "talk", "endRemote", "getVCode", "logout", "getUsers", "updateSelf", "reqRemote", "resRemote"};

// Asked anew for each request, so a client that appears or goes away after registration is
// noticed. An empty source counts the same as a source that returns null.
TPTPClient& Require(const RemoteClientSource& source) {
    TPTPClient* client = source ? source() : nullptr;
    if (client == nullptr) throw ServiceNotStarted(NotStartedText("remote fitting"));
    return *client;
}

// P: the first element of "params"; nullptr when there is none.
const Json* FirstParam(const Json& request) {
    auto params = request.find("params");
    if (params == request.end() || !params->is_array() || params->empty()) return nullptr;
    // Points into the request, so it is valid only while the request lives and its "params" stay
    // unchanged.
    return &(*params)[0];
}

// A member as text: a string's text, the JSON text of anything else; nothing when absent.
std::optional<std::string> MemberText(const Json* p, const char* name) {
    // An element that is not an object counts as having no members, so callers need no type check
    // of their own.
    if (p == nullptr || !p->is_object()) return std::nullopt;
    auto it = p->find(name);
    if (it == p->end()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : compactJson(*it);
}

// Only absence is an error; an empty string passes. The exception is not a ServiceNotStarted, so
// the wrapper in RegisterRemoteActions lets it through to whoever called the handler.
std::string RequiredText(const Json& request, const char* name) {
    auto text = MemberText(FirstParam(request), name);
    if (!text) throw std::runtime_error(std::string("no \"") + name + "\"");
    return *text;
}

Json Success() {
    return Json{{"result", {{"success", true}}}};
}

}  // namespace

// An action gives false until it is added to kFittingWork. Remote-control names such as reqRemote
// and endRemote are not in it.
bool PeerMayRun(std::string_view action) {
    return Listed(kFittingWork, action);
}

bool ActionNeverReplies(std::string_view action) {
    return Listed(kNoReply, action);
}

bool RunsLocallyInRemoteMode(std::string_view action) {
    return Listed(kLocalInRemoteMode, action);
}

// Stores the name and server, then announces the client under its current name. A missing or empty
// value leaves the stored one as it was. In XML mode both values are written; otherwise the name
// alone goes to the "Client" section.
std::optional<Json> DoSetRemoteInfo(Json& request, TPTPClient& client) {
    const Json* p = FirstParam(request);
    std::string name = MemberText(p, "username").value_or("");
    std::string appServer = MemberText(p, "appServer").value_or("");
    {
        // The block ends the life of cfg before UpdateSelf is called.
        TCfgInfo cfg(ExeFolder / "remote.dat", InstallRoot);
        // The stores hold the ANSI code page; the client's name is UTF-8.
        if (cfg.XmlMode) {
            if (!name.empty()) cfg.WriteXmlValue("username", vt::codepage::utf8ToAnsi(name));
            if (!appServer.empty())
                cfg.WriteXmlValue("appServer", vt::codepage::utf8ToAnsi(appServer));
        } else if (!name.empty()) {
            cfg.WriteString("Client", "Call", vt::codepage::utf8ToAnsi(name));
        }
        // Set only after the writes, so an exception from the store leaves the client's name
        // unchanged. It stays in UTF-8, unlike the stored copy.
        if (!name.empty()) client.CallName = name;
    }
    // Called even when the request brought no new name; CallName then still holds the earlier one.
    client.UpdateSelf(client.CallName, CurrentSession);
    return Success();
}

// Each handler keeps its own copy of the client source, so the handlers do not depend on this
// call's locals once it has returned.
void RegisterRemoteActions(ActionTable& actions, RemoteClientSource client) {
    // Every action answers when remote fitting did not start, even those that otherwise leave
    // the answer to a later notice: no notice would ever come.
    struct Answering {
        ActionTable& table;
        void add(const char* name, ActionHandler handler) {
            // Only ServiceNotStarted becomes a reply here; other exceptions pass on to the caller.
            table.add(name, [handler = std::move(handler)](Json& request) -> std::optional<Json> {
                try {
                    return handler(request);
                } catch (const ServiceNotStarted& e) {
                    return Json{{"result", {{"success", false}, {"error", e.what()}}}};
                }
            });
        }
    } table{actions};
    table.add("setRemoteInfo", [client](Json& request) -> std::optional<Json> {
        return DoSetRemoteInfo(request, Require(client));
    });
    // Wraps work that has no reply of its own. Require runs before the work, so without a client
    // the request gets the not-started answer even if one of its members is missing too.
    auto none = [client](auto work) {
        return [client, work](Json& request) -> std::optional<Json> {
            work(Require(client), request);
            return std::nullopt;
        };
    };
    table.add("getVCode",
              none([](TPTPClient& c, Json&) { c.GetVCode(c.CallName, CurrentSession); }));
    table.add("logout", none([](TPTPClient& c, Json&) { c.Logout(); }));
    table.add("reqRemote", none([](TPTPClient& c, Json& r) {
                  c.WantPTP(RequiredText(r, "code"), CurrentSession);
              }));
    // The value is checked before the client is fetched, so a bad "connect" gets its own refusal
    // even when remote fitting did not start.
    table.add("resRemote", [client](Json& request) -> std::optional<Json> {
        const Json* p = FirstParam(request);
        if (p == nullptr || !p->is_object() || !p->contains("connect"))
            throw std::runtime_error("no \"connect\"");
        const Json& connect = (*p)["connect"];
        std::optional<std::int32_t> value;
        // A consent is a 32-bit number as it stands: nothing wraps or rounds into an accept.
        const bool wraps =
            connect.is_number_integer() && (connect < std::numeric_limits<std::int32_t>::min() ||
                                            connect > std::numeric_limits<std::int32_t>::max());
        // 0.6 is refused here, while 1.0 has no fraction and goes on to JsonInt.
        const bool rounds =
            connect.is_number_float() && std::trunc(connect.get<double>()) != connect.get<double>();
        // Booleans are kept away from JsonInt, so true is not taken as a number. Other types are
        // left to JsonInt, and its invalid_argument leaves value empty.
        if (!connect.is_boolean() && !wraps && !rounds) {
            try {
                value = JsonInt(connect);
            } catch (const std::invalid_argument&) {
            }
        }
        if (!value) {
            // Quotes at most 100 bytes of the offending value, which keeps the reply short
            // whatever was sent.
            return Json{{"result",
                         {{"success", false},
                          {"error", "\"connect\" is not a 32-bit integer: " +
                                        compactJson(connect).substr(0, 100)}}}};
        }
        Require(client).Connected(*value, CurrentSession);
        return std::nullopt;
    });
    table.add("getAudiogram",
              none([](TPTPClient& c, Json&) { c.GetAudiogramFromOther(CurrentSession); }));
    // A missing audiogram, or one that is not an object, is no error here: the client is called
    // with nullptr instead. Otherwise the pointer refers into the request, which outlives the
    // call.
    table.add("sendAudiogram", [client](Json& request) -> std::optional<Json> {
        const Json* p = FirstParam(request);
        const Json* audiogram = nullptr;
        if (p != nullptr && p->is_object()) {
            auto it = p->find("audiogram");
            if (it != p->end() && it->is_object()) audiogram = &*it;
        }
        Require(client).ReplyAudiogram(audiogram, CurrentSession);
        return Json{{"action", "sendAudiogram"},
                    {"session", CurrentSession},
                    {"result", {{"success", true}}}};
    });
    table.add("getUsers", none([](TPTPClient& c, Json&) { c.GetUsers(CurrentSession); }));
    // The key is looked up exactly as spelled here, so changing the spelling would make existing
    // requests fail.
    table.add("updateSelf", none([](TPTPClient& c, Json& r) {
                  c.UpdateSelf(RequiredText(r, "Nikename"), CurrentSession);
              }));
    table.add("talk", none([](TPTPClient& c, Json& r) {
                  // Read before the target, so a request lacking both is told about "msg".
                  std::string msg = RequiredText(r, "msg");
                  c.Talk(RequiredText(r, "target"), msg, CurrentSession);
              }));
    table.add("endRemote", [client](Json&) -> std::optional<Json> {
        // With no peer record remote mode still ends, and the user hears that it did.
        Require(client).Disconnect(true);
        return Success();
    });
}

}  // namespace vt::logic
