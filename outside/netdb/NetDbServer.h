#pragma once
// Stand-in of the clinic's net-database web service: records per table in memory, the
// "remote.php/<table>/<verb>" endpoints under the net-database and kiosk base paths, every
// request recorded, and faults on demand.
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::outside {

struct NetDbRequest {
    std::string method;                             // GET or POST
    std::string version;                            // HTTP/1.0 or HTTP/1.1
    std::string path;                               // "/netDatabase/remote.php/customer/view"
    std::string target;                             // the path with the raw query
    std::multimap<std::string, std::string> query;  // decoded, GET only
    std::string body;
    std::map<std::string, std::string> headers;
};

enum class NetDbFault {
    None,
    Status500,   // every answer is an error status
    NotJson,     // every answer is an HTML error page
    Late,        // every answer waits the given delay first
    TextBefore,  // every answer has a line of text before its JSON
    Deep,        // every answer is {"success":true,"data":[[[...]]]} nested 600,000 deep
};

class NetDbServer {
public:
    NetDbServer();
    ~NetDbServer();
    NetDbServer(const NetDbServer&) = delete;
    NetDbServer& operator=(const NetDbServer&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port) and answers the port.
    int Start(int port = 0);
    void Stop();
    int Port() const { return port_; }
    std::string BaseURL() const;   // ".../netDatabase/"
    std::string KioskURL() const;  // ".../netDatabaseKiosk/"

    void SetFault(NetDbFault fault, std::chrono::milliseconds delay = {});
    std::vector<NetDbRequest> Requests() const;
    void ClearRequests();

    // Records of a table, as stored (each with its "id").
    nlohmann::json Records(const std::string& table) const;
    // Stores a record and answers its id.
    long AddRecord(const std::string& table, nlohmann::json record);
    void SetNextId(long id);
    // Forgets every record, request and fault; ids start at 1 again.
    void Reset();

private:
    struct Answer {
        int status = 200;
        std::string body;
    };
    Answer Handle(const std::string& table, const std::string& verb, const NetDbRequest& request);
    Answer Write(const nlohmann::json& answer) const;

    struct Server;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    NetDbFault fault_ = NetDbFault::None;
    std::chrono::milliseconds delay_{0};
    std::vector<NetDbRequest> requests_;
    std::map<std::string, std::vector<nlohmann::json>> tables_;
    long nextId_ = 1;
};

}  // namespace vt::outside
