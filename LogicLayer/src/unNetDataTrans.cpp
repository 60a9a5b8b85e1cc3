#include "logiclayer/unNetDataTrans.h"

#include <curl/curl.h>

#include "logiclayer/ServiceState.h"
#include "logiclayer/unPublicLibrary.h"
#include "platform/BoundedJson.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/CopyData.h"
#include "platform/IniFile.h"
#include "platform/Network.h"

using vt::logic::Json;

namespace vt::logic {

const std::vector<NetRecordAction>& NetRecordActions() {
    using M = NetMethod;
    using B = NetBody;
    using R = NetResult;
    static const std::vector<NetRecordAction> rows = {
        {"loadCustomer", "LoadCustomer", M::Get, "customer", "view", B::Query, R::List},
        {"createUpdateCustomer", "CreateUpdateCustomer", M::Post, "customer", "", B::Save, R::Text},
        {"removeCustomerById", "RemoveCustomerById", M::Post, "customer", "destroy", B::IdOfP,
         R::Plain},
        {"deleteAllCustomer", "DeleteAllCustomer", M::Post, "customer", "destroy?act=All", B::Empty,
         R::Plain},
        {"loadSession", "LoadSession", M::Get, "session", "view", B::Query, R::List},
        {"createUpdateSession", "CreateUpdateSession", M::Post, "session", "", B::Save, R::Text},
        {"removeSessionById", "RemoveSessionById", M::Post, "session", "destroy", B::IdOfP,
         R::Plain},
        {"deleteAllSession", "DeleteAllSession", M::Post, "session", "destroy?act=All", B::Empty,
         R::Plain},
        {"createAudiogramForSession", "CreateAudiogramForSession", M::Post, "audiogram", "create",
         B::DataOfP, R::Text},
        {"updateAudiogramForSession", "UpdateAudiogramForSession", M::Post, "audiogram", "update",
         B::DataOfP, R::Plain},
        {"getAudiogramBySession", "GetAudiogramBySession", M::Post, "audiogram", "view", B::DataOfP,
         R::First},
        {"copyAudioForSession", "CopyAudioForSession", M::Post, "audiogram", "copy", B::DataOfP,
         R::Plain},
        {"removeAudiogramFromSession", "RemoveAudiogramFromSession", M::Post, "audiogram",
         "destroy", B::DataOfP, R::Plain},
        {"createFittingRecordForSession", "CreateFittingRecordForSession", M::Post, "fittingrecord",
         "create", B::DataOfP, R::Text},
        {"updateFittingRecordForSession", "UpdateFittingRecordForSession", M::Post, "fittingrecord",
         "update", B::DataOfP, R::Plain},
        {"getFittingRecordBySession", "GetFittingRecordBySession", M::Post, "fittingrecord", "view",
         B::DataOfP, R::First},
        {"copyFittingRecordForSession", "CopyFittingRecordForSession", M::Post, "fittingrecord",
         "copy", B::DataOfP, R::Plain},
        {"loadProduct", "LoadProduct", M::Get, "product", "view", B::Query, R::List},
        {"createUpdateProduct", "CreateUpdateProduct", M::Post, "product", "", B::Save, R::Text},
        {"getProductById", "GetProductById", M::Post, "product", "view", B::DataOfP, R::First},
        {"deleteProduct", "DeleteProduct", M::Post, "product", "destroy", B::IdOfP, R::Plain},
        {"getProductFamily", "GetProductFamily", M::Get, "family", "view", B::Query, R::List},
        {"getProductAttach", "GetProductAttach", M::Get, "productattach", "view", B::Query,
         R::ListNoTotal},
        {"getProductLimitBySession", "GetProductLimitBySession", M::Post, "product", "view",
         B::DataOfP, R::First},
        {"getLimitByProduct", "GetLimitByProduct", M::Post, "product", "view", B::DataOfP,
         R::First},
        {"getFittingRangeBySession", "GetFittingRangeBySession", M::Post, "fittingrange", "view",
         B::DataOfP, R::First},
        {"getFittingRangeByProduct", "GetFittingRangeByProduct", M::Post, "fittingrange", "view",
         B::DataOfP, R::First},
    };
    return rows;
}

namespace {

// A member as text: a string's own text, any other value as JSON text.
std::string TextOf(const Json& value) {
    return value.is_string() ? value.get<std::string>() : compactJson(value);
}

std::string FormEncode(std::string_view text) {
    // libcurl ignores the handle here; every byte but the unreserved ones is percent-encoded.
    std::unique_ptr<char, void (*)(void*)> encoded(
        curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
    if (!encoded) throw std::bad_alloc();
    return encoded.get();
}

Json& FirstParam(Json& request) {
    auto params = request.find("params");
    if (params == request.end() || !params->is_array() || params->empty())
        throw std::runtime_error("no \"params\"");
    return (*params)[0];
}

const Json& Member(const Json& object, const char* name) {
    if (!object.is_object() || !object.contains(name))
        throw std::runtime_error(std::string("no \"") + name + "\"");
    return object[name];
}

// An id as the service's integer: a number or a text of digits; none when it is neither.
std::optional<std::int64_t> ReadInteger(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        std::size_t used = 0;
        try {
            std::int64_t n = std::stoll(s, &used);
            if (used == s.size()) return n;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// The id of a save: missing reads as 0.
std::optional<std::int64_t> ReadId(const Json& data) {
    if (!data.is_object() || !data.contains("id")) return 0;
    return ReadInteger(data["id"]);
}

std::optional<Json> ReadAnswer(const std::string& text) {
    auto answer = vt::json::parseBounded<Json>(TNetDataOperation::StripToJson(text));
    if (answer && answer->is_object()) return answer;
    return std::nullopt;
}

bool Succeeded(const Json& answer) {
    auto it = answer.find("success");
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

std::string MessageOf(const Json& answer) {
    auto it = answer.find("message");
    return it == answer.end() || it->is_null() ? std::string() : TextOf(*it);
}

// The handler's result of one answer text, by the action's result kind.
Json ResultOf(const std::string& text, NetResult kind) {
    auto answer = ReadAnswer(text);
    if (!answer) return Json{{"success", false}};
    if (!Succeeded(*answer)) return Json{{"success", false}, {"data", MessageOf(*answer)}};
    Json result = {{"success", true}};
    const Json data = answer->contains("data") ? (*answer)["data"] : Json();
    switch (kind) {
        case NetResult::List:
        case NetResult::ListNoTotal:
            result["data"] = data.is_array() ? data : Json::array();
            if (kind == NetResult::List) result["total"] = MessageOf(*answer);
            break;
        case NetResult::First:
            if (data.is_array() && !data.empty()) result["data"] = data[0];
            break;
        case NetResult::Text:
            if (!data.is_null()) result["data"] = TextOf(data);
            break;
        case NetResult::Plain:
            break;
    }
    return result;
}

Json Reply(Json result) {
    return Json{{"result", std::move(result)}};
}

void TryWriteLog(const std::string& text) {
    try {
        WriteLog(vt::codepage::utf8ToAnsi(text));
    } catch (const std::exception&) {
    }
}

bool ReadBool(const Json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Text members that may be missing: a missing one leaves `out` as it is and answers false.
bool ReadText(const Json& object, const char* name, std::string& out) {
    if (!object.is_object() || !object.contains(name)) return false;
    out = TextOf(object[name]);
    return true;
}

constexpr std::size_t kMaxMailThreads = 16;

}  // namespace

std::string EncodeFormParams(const Json& object) {
    std::string query;
    if (!object.is_object()) throw std::runtime_error("the query parameters are not an object");
    for (const auto& [name, value] : object.items()) {
        if (!query.empty()) query += '&';
        query += FormEncode(name) + "=" + FormEncode(TextOf(value));
    }
    return query;
}

std::string FlattenLines(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

}  // namespace vt::logic

using namespace vt::logic;

// ---- the mail thread ----

TSendMailThread::TSendMailThread(std::string email, std::string title, std::string msg,
                                 std::string name, bool onlySend2Customer, Context context,
                                 std::unique_ptr<IMailSender> sender,
                                 std::shared_ptr<const std::atomic<bool>> stop)
    : Email(std::move(email)),
      Title(std::move(title)),
      Msg(std::move(msg)),
      Name(std::move(name)),
      IsHtml(Msg.find("</") != std::string::npos),
      OnlySend2Customer(onlySend2Customer),
      context_(std::move(context)),
      sender_(std::move(sender)),
      stop_(std::move(stop)) {}

bool TSendMailThread::SendWithRetries(const std::string& address) {
    int calls = context_.Kind == Variant::Second ? 21 : 2;
    for (int i = 0; i < calls; ++i) {
        if (stop_->load()) return false;
        if (i > 0) vt::sleeper().sleepFor(std::chrono::milliseconds(200));
        if (sender_->SendMail(address, "", Title, Msg, IsHtml) == 1) return true;
    }
    TryWriteLog(" mail to " + address + " was not sent");
    return false;
}

void TSendMailThread::PostEmailRecord() {
    Json body = {
        {"data", {{"name", Name}, {"email", Email}, {"msg", FlattenLines(Msg)}, {"memo", ""}}}};
    try {
        NetHttp http(context_.Timeout, stop_.get());
        http.Post(context_.BaseURL + "remote.php/email/create", compactJson(body));
    } catch (const std::exception& e) {
        TryWriteLog(std::string(" the mail record was not stored: ") + e.what());
    }
}

void TSendMailThread::Execute() {
    try {
        if (context_.Kind == Variant::First) {
            try {
                sender_->SendtoName(Name);
            } catch (const std::exception&) {
            }
        }
        SendWithRetries(Email);
        if (Name == "$$$" || stop_->load()) return;
        std::string separator = IsHtml ? "<br/><br/>" : "    ";
        Msg =
            (context_.Kind == Variant::First ? Name + "<" + Email + ">" : Email) + separator + Msg;
        if (!context_.Mailbox.empty()) SendWithRetries(context_.Mailbox);
        if (!OnlySend2Customer && !context_.CopyMailbox.empty())
            SendWithRetries(context_.CopyMailbox);
        if (Msg.find("</") == std::string::npos && !stop_->load()) PostEmailRecord();
    } catch (const std::exception& e) {
        TryWriteLog(std::string(" mail ended: ") + e.what());
    }
}

// ---- the client ----

TNetDataOperation::TNetDataOperation(std::string baseURL)
    : baseURL_(std::move(baseURL)), http_(timeout_) {
    // One client per run of the program: the mailbox starts empty with it.
    Mailbox.clear();
    CopyMailbox.clear();
}

TNetDataOperation::~TNetDataOperation() {
    stopping_->store(true);
    JoinFinished(true);
}

void TNetDataOperation::SetKioskURL(std::string url) {
    kioskURL_ = std::move(url);
    KioskUserId = -1;
}

void TNetDataOperation::SetTimeout(std::chrono::milliseconds timeout) {
    timeout_ = timeout;
    http_.SetTimeout(timeout);
}

std::string TNetDataOperation::StripToJson(const std::string& text) {
    auto brace = text.find('{');
    return brace == std::string::npos ? text : text.substr(brace);
}

Json TNetDataOperation::CallOnline(Json& request, const Handler& handler) {
    if (!vt::network::connected()) return Reply({{"success", false}, {"data", "NOT_NETWORK"}});
    Json r = handler(request);
    Json result = {
        {"success", r.contains("success") && r["success"].is_boolean() && r["success"].get<bool>()},
        {"data", r.contains("data") ? TextOf(r["data"]) : std::string()}};
    Json reply = Reply(std::move(result));
    if (r.contains("total") && r["total"].is_string()) {
        reply["result"]["total"] = r["total"];
        reply["total"] = r["total"];
    }
    return reply;
}

Json TNetDataOperation::RecordAction(const NetRecordAction& row, Json& request) {
    Json& p = FirstParam(request);
    std::string url = baseURL_ + "remote.php/" + row.table + "/";
    std::string body;
    switch (row.body) {
        case NetBody::Query:
            url += std::string(row.verb) + "?" + EncodeFormParams(p);
            break;
        case NetBody::DataOfP:
            url += row.verb;
            body = compactJson(Json{{"data", p}});
            break;
        case NetBody::Save: {
            Json data = Member(p, "data");
            auto id = ReadId(data);
            if (id && *id != 0) {
                url += "update";
            } else {
                url += "create";
                if (data.is_object()) data.erase("id");
            }
            body = compactJson(Json{{"data", std::move(data)}});
            break;
        }
        case NetBody::IdOfP: {
            auto id = ReadInteger(Member(p, "id"));
            if (!id) throw std::runtime_error("\"id\" is not an integer");
            url += row.verb;
            body = compactJson(Json{{"data", {{"id", *id}}}});
            break;
        }
        case NetBody::Empty:
            url += row.verb;
            break;
    }
    std::string answer;
    try {
        answer = row.http == NetMethod::Get ? http_.Get(url) : http_.Post(url, body);
    } catch (const HttpError& e) {
        // Answered, never left silent: the front end waits for every request it sent.
        TryWriteLog(std::string(" ") + row.method + ": " + e.what());
        return Json{{"success", false}, {"data", e.what()}};
    }
    return ResultOf(answer, row.result);
}

Json TNetDataOperation::UploadUsersData(Json& request) {
    Json data = Member(FirstParam(request), "data");
    auto id = ReadId(data);
    const std::string create = kioskURL_ + "remote.php/users/create";
    std::optional<std::string> answer;
    if (id) {
        std::string url = *id != 0 ? kioskURL_ + "remote.php/users/update" : create;
        Json d = data;
        if (*id == 0 && d.is_object()) d.erase("id");
        try {
            answer = http_.Post(url, compactJson(Json{{"data", std::move(d)}}));
        } catch (const HttpError& e) {
            TryWriteLog(std::string(" UploadUsersData: ") + e.what());
        }
    }
    if (!answer) {
        if (data.is_object()) data.erase("id");
        try {
            answer = http_.Post(create, compactJson(Json{{"data", std::move(data)}}));
        } catch (const HttpError& e) {
            TryWriteLog(std::string(" UploadUsersData: ") + e.what());
        }
    }
    KioskUserId = -1;
    if (!answer) return Json{{"success", false}};
    Json result = ResultOf(*answer, NetResult::Text);
    if (Succeeded(result) && result.contains("data")) {
        auto uid = ReadInteger(result["data"]);
        if (uid && *uid >= INT32_MIN && *uid <= INT32_MAX)
            KioskUserId = static_cast<std::int32_t>(*uid);
    }
    return result;
}

Json TNetDataOperation::KioskUpload(const char* table, Json& request) {
    const Json& data = Member(FirstParam(request), "data");
    Json body = {{"data", {{"data", compactJson(data)}, {"uid", KioskUserId}}}};
    try {
        return ResultOf(
            http_.Post(kioskURL_ + "remote.php/" + table + "/create", compactJson(body)),
            NetResult::Text);
    } catch (const HttpError& e) {
        TryWriteLog(std::string(" upload of ") + table + ": " + e.what());
        return Json{{"success", false}};
    }
}

Json TNetDataOperation::UploadAudiogramData(Json& request) {
    return KioskUpload("audiogram", request);
}

Json TNetDataOperation::UploadAnswersData(Json& request) {
    Json result = KioskUpload("answers", request);
    KioskUserId = -1;
    return result;
}

Json TNetDataOperation::GetDataExcel(Json&, const Navigate& navigate) {
    try {
        if (!navigate) return Json{{"success", false}};
        navigate(kioskURL_ + "getexcel.php");
        return Json{{"success", true}};
    } catch (const std::exception& e) {
        TryWriteLog(std::string(" getDataExcel: ") + e.what());
        return Json{{"success", false}};
    }
}

Json TNetDataOperation::Setmailbox(Json& request) {
    std::string email = TextOf(Member(FirstParam(request), "email"));
    Mailbox = email;
    vt::IniFile(ExeFolder / "mail").writeString("mail", "primail", vt::codepage::utf8ToAnsi(email));
    return Reply({{"success", true}});
}

Json TNetDataOperation::Getmailbox(Json&) {
    if (Mailbox.empty()) return Reply({{"success", false}});
    return Reply({{"success", true}, {"data", Mailbox}});
}

Json TNetDataOperation::Send2mailbox(Json& request) {
    const Json& p = FirstParam(request);
    std::string msg, title;
    if (!ReadText(p, "msg", msg) || !ReadText(p, "title", title)) title = "Message from Pellmar";
    bool only = ReadBool(p, "onlySend2Customer");
    if (Mailbox.empty()) return Reply({{"success", false}, {"data", "NOTSUPPORT_MAIL"}});
    return StartMail(Mailbox, std::move(title), std::move(msg), "$$$", only);
}

Json TNetDataOperation::Sendemail(Json& request) {
    const Json& p = FirstParam(request);
    std::string msg, name, email, title;
    ReadText(p, "msg", msg);
    ReadText(p, "name", name);
    ReadText(p, "email", email);
    ReadText(p, "title", title);
    return StartMail(std::move(email), std::move(title), std::move(msg), std::move(name),
                     ReadBool(p, "onlySend2Customer"));
}

Json TNetDataOperation::StartMail(std::string email, std::string title, std::string msg,
                                  std::string name, bool onlySend2Customer) {
    // Success would promise a mail that has no way to go.
    if (!mailSender_) {
        if (mailProblem_.empty()) return Reply({{"success", false}, {"data", "NOTSUPPORT_MAIL"}});
        TryWriteLog(" mail refused: " + mailProblem_);
        return Reply({{"success", false}, {"data", "NOTSUPPORT_MAIL"}, {"error", mailProblem_}});
    }
    if (!vt::network::connected()) return Reply({{"success", false}, {"data", "NET_DISCONNECT"}});
    JoinFinished(false);
    // Waiting here for a mail server would hold up every request of the link.
    if (mailThreads_.size() >= kMaxMailThreads) {
        TryWriteLog(" mail refused: " + std::to_string(kMaxMailThreads) +
                    " mails are still being sent");
        return Reply({{"success", false}, {"data", "MAIL_BUSY"}});
    }
    TSendMailThread::Context context{Mailbox, CopyMailbox, baseURL_, timeout_, mailVariant_};
    auto mail = std::make_unique<TSendMailThread>(
        std::move(email), std::move(title), std::move(msg), std::move(name), onlySend2Customer,
        std::move(context), mailSender_(stopping_.get()), stopping_);
    auto done = std::make_shared<std::atomic<bool>>(false);
    mailThreads_.push_back({std::thread([mail = std::move(mail), done] {
                                mail->Execute();
                                done->store(true);
                            }),
                            done});
    return Reply({{"success", true}});
}

void TNetDataOperation::JoinFinished(bool all) {
    for (auto it = mailThreads_.begin(); it != mailThreads_.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = mailThreads_.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t TNetDataOperation::RunningMailThreads() {
    JoinFinished(false);
    return mailThreads_.size();
}

void TNetDataOperation::WaitForMail() {
    JoinFinished(true);
}

Json TNetDataOperation::PrintResult(Json& request) {
    std::string content = TextOf(Member(FirstParam(request), "content"));
    bool found = false;
    try {
        std::string buffer = vt::codepage::utf8ToAnsi(content);
        buffer.push_back('\0');
        // Found by its caption alone: the class part of the window's address is empty.
        found = vt::sendCopyData("", "Prendix", 0, buffer);
    } catch (const std::exception& e) {
        TryWriteLog(std::string(" printResult: ") + e.what());
    }
    return Reply({{"success", found}});
}

// ---- the action table ----

namespace vt::logic {

namespace {
TNetDataOperation& Client() {
    if (NetDataClient == nullptr)
        throw ServiceNotStarted(NotStartedText("the net-database client"));
    return *NetDataClient;
}

// Without the client, the action's own failure form with the cause in `causeMember`.
ActionHandler Answering(ActionHandler handler, Json failure, const char* causeMember = "error") {
    return [handler = std::move(handler), failure = std::move(failure),
            causeMember](Json& request) -> std::optional<Json> {
        try {
            return handler(request);
        } catch (const ServiceNotStarted& e) {
            Json reply = failure;
            (reply.contains("result") ? reply["result"] : reply)[causeMember] = e.what();
            return reply;
        }
    };
}

Json ResultFailure(Json extra = Json::object()) {
    Json result = {{"success", false}};
    result.update(extra);
    return Json{{"result", std::move(result)}};
}
}  // namespace

void ConfigureNetData(TNetDataOperation& client, const vt::IniFile& settings,
                      bool secondBuildMail) {
    int seconds = settings.readInteger("NetDatabase", "Timeout", 15);
    if (seconds <= 0) seconds = 15;
    std::chrono::milliseconds timeout = std::chrono::seconds(seconds);
    client.SetTimeout(timeout);
    client.SetMailVariant(secondBuildMail ? TSendMailThread::Variant::Second
                                          : TSendMailThread::Variant::First);
    MailSettings mail = MailSettings::Read(settings);
    client.SetMailSender(nullptr);
    client.SetMailProblem({});
    if (!mail.Configured()) return;
    // A mail without a sender would be accepted here and fail later where nobody hears of it.
    if (std::string problem = mail.SenderProblem(); !problem.empty()) {
        TryWriteLog(" mail is off: " + problem);
        client.SetMailProblem(std::move(problem));
        return;
    }
    client.SetMailSender([mail, timeout](const std::atomic<bool>* cancel) {
        return std::make_unique<SmtpMailSender>(mail, timeout, cancel);
    });
}

void RegisterMailActions(ActionTable& table, TAnalysisTransaction& transaction) {
    using Method = Json (TNetDataOperation::*)(Json&);
    auto direct = [&table](const char* name, Method method, Json failure) {
        table.add(name, Answering(
                            [method](Json& request) -> std::optional<Json> {
                                return (Client().*method)(request);
                            },
                            std::move(failure)));
    };
    const Json noMail = ResultFailure({{"data", "NOTSUPPORT_MAIL"}});
    const Json kiosk = Json{{"success", false}};
    direct("sendemail", &TNetDataOperation::Sendemail, noMail);
    direct("setmailbox", &TNetDataOperation::Setmailbox, ResultFailure());
    direct("send2mailbox", &TNetDataOperation::Send2mailbox, noMail);
    direct("getmailbox", &TNetDataOperation::Getmailbox, ResultFailure());
    direct("printResult", &TNetDataOperation::PrintResult, ResultFailure());
    direct("uploadUsersData", &TNetDataOperation::UploadUsersData, kiosk);
    direct("uploadAudiogramData", &TNetDataOperation::UploadAudiogramData, kiosk);
    direct("uploadAnswersData", &TNetDataOperation::UploadAnswersData, kiosk);
    table.add("getDataExcel", Answering(
                                  [&transaction](Json& request) -> std::optional<Json> {
                                      return Client().GetDataExcel(request, transaction.OnNavigate);
                                  },
                                  kiosk));
}

void RegisterNetDatabaseActions(ActionTable& table) {
    for (const NetRecordAction& row : NetRecordActions()) {
        table.add(row.action, Answering(
                                  [&row](Json& request) -> std::optional<Json> {
                                      TNetDataOperation& client = Client();
                                      return client.CallOnline(request, [&](Json& r) {
                                          return client.RecordAction(row, r);
                                      });
                                  },
                                  ResultFailure(), "data"));
    }
}

}  // namespace vt::logic
