#pragma once
// Net-database client: the record actions of the clinic's web service, the kiosk uploads, the
// mailbox and mail actions, and result printing.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logiclayer/Json.h"
#include "logiclayer/MailSender.h"
#include "logiclayer/NetHttp.h"
#include "logiclayer/unAnalysisTransaction.h"

// The mailbox texts of the logic layer: main thread only (a mail thread takes copies).
inline std::string Mailbox;
inline std::string CopyMailbox;

namespace vt::logic {

enum class NetMethod { Get, Post };
// What the request carries: the query of P, {"data": P}, a save of P "data", {"data":{"id"}},
// nothing.
enum class NetBody { Query, DataOfP, Save, IdOfP, Empty };
enum class NetResult { List, ListNoTotal, First, Text, Plain };

// One record action of the web service.
struct NetRecordAction {
    const char* action;
    const char* method;  // the handler's name, for the log
    NetMethod http;
    const char* table;
    const char* verb;  // "view", "create", ...; a save picks "update" or "create" itself
    NetBody body;
    NetResult result;
};

// The 27 record actions, in the action table's order.
const std::vector<NetRecordAction>& NetRecordActions();

// The query of a GET: name=value pairs, form-encoded, joined with "&".
std::string EncodeFormParams(const Json& object);
// Every CR and LF made a blank.
std::string FlattenLines(std::string text);

}  // namespace vt::logic

// One mail on its own thread; the outcome reaches nobody but the log.
class TSendMailThread {
public:
    enum class Variant { First, Second };  // the second build retries longer, names nobody
    struct Context {
        std::string Mailbox;
        std::string CopyMailbox;
        std::string BaseURL;
        std::chrono::milliseconds Timeout{15000};
        Variant Kind = Variant::First;
    };

    TSendMailThread(std::string email, std::string title, std::string msg, std::string name,
                    bool onlySend2Customer, Context context,
                    std::unique_ptr<vt::logic::IMailSender> sender,
                    std::shared_ptr<const std::atomic<bool>> stop);

    std::string Email, Title, Msg, Name;
    bool IsHtml = false;
    bool OnlySend2Customer = false;

    void Execute();

private:
    // "SendMail" up to the variant's count, 200 ms apart; false when it never answered 1.
    bool SendWithRetries(const std::string& address);
    void PostEmailRecord();

    Context context_;
    std::unique_ptr<vt::logic::IMailSender> sender_;
    std::shared_ptr<const std::atomic<bool>> stop_;
};

class TNetDataOperation {
public:
    using Handler = std::function<vt::logic::Json(vt::logic::Json& request)>;
    using Navigate = std::function<void(const std::string& address)>;

    explicit TNetDataOperation(std::string baseURL);
    // Stops the mail threads and waits for them.
    ~TNetDataOperation();
    TNetDataOperation(const TNetDataOperation&) = delete;
    TNetDataOperation& operator=(const TNetDataOperation&) = delete;

    void SetKioskURL(std::string url);
    void SetTimeout(std::chrono::milliseconds timeout);
    // No factory: the mail actions answer NOTSUPPORT_MAIL.
    void SetMailSender(vt::logic::MailSenderFactory factory) { mailSender_ = std::move(factory); }
    // Why the mail settings give no sender, answered with every refused mail.
    void SetMailProblem(std::string problem) { mailProblem_ = std::move(problem); }
    void SetMailVariant(TSendMailThread::Variant variant) { mailVariant_ = variant; }

    const std::string& BaseURL() const { return baseURL_; }
    const std::string& KioskURL() const { return kioskURL_; }
    std::int32_t KioskUserId = -1;

    vt::logic::Json CallOnline(vt::logic::Json& request, const Handler& handler);
    // One record action by its table row; the handler CallOnline runs.
    vt::logic::Json RecordAction(const vt::logic::NetRecordAction& row, vt::logic::Json& request);
    static std::string StripToJson(const std::string& text);

    vt::logic::Json UploadUsersData(vt::logic::Json& request);
    vt::logic::Json UploadAudiogramData(vt::logic::Json& request);
    vt::logic::Json UploadAnswersData(vt::logic::Json& request);
    vt::logic::Json GetDataExcel(vt::logic::Json& request, const Navigate& navigate);

    vt::logic::Json Setmailbox(vt::logic::Json& request);
    vt::logic::Json Getmailbox(vt::logic::Json& request);
    vt::logic::Json Send2mailbox(vt::logic::Json& request);
    vt::logic::Json Sendemail(vt::logic::Json& request);
    vt::logic::Json PrintResult(vt::logic::Json& request);

    // Mail threads not yet ended (the finished ones are joined as new ones start).
    std::size_t RunningMailThreads();
    // Waits until every mail thread has ended (tests).
    void WaitForMail();

private:
    vt::logic::Json KioskUpload(const char* table, vt::logic::Json& request);
    vt::logic::Json StartMail(std::string email, std::string title, std::string msg,
                              std::string name, bool onlySend2Customer);
    void JoinFinished(bool all);

    struct MailWorker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::string baseURL_;
    std::string kioskURL_;
    std::chrono::milliseconds timeout_{15000};
    vt::logic::NetHttp http_;
    vt::logic::MailSenderFactory mailSender_;
    std::string mailProblem_;
    TSendMailThread::Variant mailVariant_ = TSendMailThread::Variant::First;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    std::list<MailWorker> mailThreads_;
};

// The client the action table reaches; set by the start-up while the client lives.
inline TNetDataOperation* NetDataClient = nullptr;

namespace vt {
class IniFile;
}

namespace vt::logic {
// "Veltaro.dat" settings of the client: [NetDatabase] Timeout and the [Mail] account.
void ConfigureNetData(TNetDataOperation& client, const vt::IniFile& settings, bool secondBuildMail);
// "sendemail" ... "getDataExcel" and the 27 record actions.
void RegisterMailActions(ActionTable& table, TAnalysisTransaction& transaction);
void RegisterNetDatabaseActions(ActionTable& table);
}  // namespace vt::logic
