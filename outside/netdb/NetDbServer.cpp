/*
 * Keeps tables of JSON records in memory and serves them over HTTP on the loopback address. The
 * handler registered in the constructor records a request, reads the fault setting, then sends a
 * faulty answer or lets Handle run the verb on the table named in the path. Start binds the port
 * and runs the listen loop on its own thread; Stop wakes delayed answers, ends the loop and joins
 * that thread. One mutex guards tables, requests, fault and id counter, because handlers run on
 * library threads while the owner calls the public methods.
 */
#include "NetDbServer.h"

#include <httplib.h>

namespace vt::outside {

using nlohmann::json;

namespace {

// The recorded requests are kept for tests; a long manual run must not grow without end.
constexpr std::size_t kMaxRecorded = 10000;

// Strings come out without quotes and other values as JSON text, so a stored 5 and a stored "5"
// both equal the query text 5.
std::string TextOf(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The service writes "/" as "\/" inside strings.
std::string EscapeSlashes(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Works on finished JSON text, where a slash can stand only inside a string: "a/b" becomes
        // "a\/b", which a parser reads back as "a/b".
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

// All filter entries must hold, so an empty filter matches every record and a record without the
// named member is left out.
bool Matches(const json& record, const std::multimap<std::string, std::string>& filter) {
    for (const auto& [name, value] : filter) {
        // Paging names are no record members; they are skipped, so a view answers all matches
        // whatever limit was asked.
        if (name == "start" || name == "limit" || name == "page") continue;
        if (!record.contains(name) || TextOf(record[name]) != value) return false;
    }
    return true;
}

std::multimap<std::string, std::string> FilterOf(const json& data) {
    std::multimap<std::string, std::string> filter;
    if (data.is_object()) {
        for (const auto& [name, value] : data.items()) filter.emplace(name, TextOf(value));
    }
    return filter;
}

// Takes 7 as well as "7", since an update may store the id as text. Unreadable ids give 0, below
// the counter's first id of 1.
long IdOf(const json& value) {
    if (value.is_number_integer()) return value.get<long>();
    if (value.is_string()) {
        try {
            return std::stol(value.get<std::string>());
        } catch (const std::exception&) {
        }
    }
    return 0;
}

}  // namespace

// Defined here so that the header needs no httplib; the destructor must stay in this file too,
// where the type is complete.
struct NetDbServer::Server {
    httplib::Server http;
};

NetDbServer::NetDbServer() : server_(std::make_unique<Server>()) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        NetDbRequest recorded;
        recorded.method = req.method;
        recorded.version = req.version;
        recorded.path = req.path;
        recorded.target = req.target;
        recorded.body = req.body;
        // The query of a POST stays only in the target, which is where Handle looks for "act=All".
        if (req.method == "GET") {
            for (const auto& [k, v] : req.params) recorded.query.emplace(k, v);
        }
        for (const auto& [k, v] : req.headers) recorded.headers[k] = v;
        NetDbFault fault;
        std::chrono::milliseconds delay;
        {
            std::unique_lock lock(mutex_);
            // Beyond the limit requests are still answered but no longer recorded, until
            // ClearRequests or Reset makes room.
            if (requests_.size() < kMaxRecorded) requests_.push_back(recorded);
            fault = fault_;
            delay = delay_;
            if (fault == NetDbFault::Late) {
                // The wait releases the mutex, so other requests go on meanwhile. It ends early
                // when Stop sets the flag, and the normal answer follows either way.
                stopping_.wait_for(lock, delay, [this] { return stopped_; });
            }
        }
        // This fault and the next two return before Handle, so a create sent under them is
        // recorded but changes no table.
        if (fault == NetDbFault::Status500) {
            res.status = 500;
            res.set_content("Internal Server Error", "application/octet-stream");
            return;
        }
        if (fault == NetDbFault::NotJson) {
            res.set_content("<html><body>Fatal error: the database is gone</body></html>",
                            "application/octet-stream");
            return;
        }
        if (fault == NetDbFault::Deep) {
            constexpr std::size_t kDepth = 600000;
            res.set_content(R"({"success":true,"data":)" + std::string(kDepth, '[') +
                                std::string(kDepth, ']') + R"(,"message":"1"})",
                            "application/json; charset=utf-8");
            return;
        }
        // Group 1, the base path, is not passed on: both base paths work on the same tables. The
        // mutex must be free here because Handle locks it again.
        Answer answer = Handle(req.matches[2], req.matches[3], recorded);
        // The verb has already run, so a write takes effect even though its answer is no longer
        // plain JSON.
        if (fault == NetDbFault::TextBefore)
            answer.body = "Notice: session started\n" + answer.body;
        res.status = answer.status;
        // The service never compressed; with this type httplib leaves the answer as it is,
        // whatever "gzip" it finds in the client's Accept-Encoding value.
        res.set_content(answer.body, "application/json; charset=utf-8");
    };
    const char* pattern = R"(/(netDatabase|netDatabaseKiosk)/remote\.php/([a-z]+)/([a-z]+))";
    server_->http.Get(pattern, handler);
    server_->http.Post(pattern, handler);
}

NetDbServer::~NetDbServer() {
    Stop();
}

int NetDbServer::Start(int port) {
    {
        // Cleared for a start after a Stop; otherwise delayed answers would no longer wait.
        std::lock_guard lock(mutex_);
        stopped_ = false;
    }
    // The library's default shares the port with any other listener (SO_REUSEPORT), and a
    // second stand-in would split the requests with the first; a busy port is refused.
    server_->http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port == 0) {
        port_ = server_->http.bind_to_any_port("127.0.0.1");
    } else {
        // Brings the yes-or-no result to the same form as the call above, where a negative port
        // means failure.
        port_ = server_->http.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (port_ <= 0)
        throw std::runtime_error("the net-database stand-in cannot listen on port " +
                                 std::to_string(port) + " (is it in use?)");
    // The port is bound before the thread starts, so a failure reaches the caller as an exception.
    // A second Start needs a Stop in between: assigning over a joinable thread ends the program.
    thread_ = std::thread([this] { server_->http.listen_after_bind(); });
    // A stop before the loop runs would be lost, and the loop would never end.
    while (!server_->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

void NetDbServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a delayed answer cannot miss the wake-up between testing the
        // flag and going to sleep.
        stopped_ = true;
    }
    // Must come before the join, as the listen loop waits for its running handlers and a long
    // delay would hold it up.
    stopping_.notify_all();
    server_->http.stop();
    if (thread_.joinable()) thread_.join();
}

std::string NetDbServer::BaseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/netDatabase/";
}

std::string NetDbServer::KioskURL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/netDatabaseKiosk/";
}

void NetDbServer::SetFault(NetDbFault fault, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    delay_ = delay;
}

std::vector<NetDbRequest> NetDbServer::Requests() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can walk through it while handlers append.
    return requests_;
}

void NetDbServer::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

json NetDbServer::Records(const std::string& table) const {
    std::lock_guard lock(mutex_);
    json out = json::array();
    auto it = tables_.find(table);
    if (it != tables_.end()) {
        for (const auto& record : it->second) out.push_back(record);
    }
    return out;
}

long NetDbServer::AddRecord(const std::string& table, json record) {
    std::lock_guard lock(mutex_);
    long id = nextId_++;
    // Replaces any id the caller gave. The record must be an object or null, as other JSON values
    // throw here. Ids come from one counter for all tables.
    record["id"] = id;
    tables_[table].push_back(std::move(record));
    return id;
}

void NetDbServer::SetNextId(long id) {
    std::lock_guard lock(mutex_);
    // Not checked against stored ids; with a duplicate in one table, Handle finds the first such
    // record.
    nextId_ = id;
}

void NetDbServer::Reset() {
    std::lock_guard lock(mutex_);
    tables_.clear();
    requests_.clear();
    fault_ = NetDbFault::None;
    nextId_ = 1;
}

NetDbServer::Answer NetDbServer::Write(const json& answer) const {
    // Refusals also go out with status 200; only the "success" member tells them apart.
    return {200, EscapeSlashes(answer.dump())};
}

NetDbServer::Answer NetDbServer::Handle(const std::string& table, const std::string& verb,
                                        const NetDbRequest& request) {
    auto fail = [this](const std::string& message) {
        return Write({{"success", false}, {"data", ""}, {"message", message}});
    };
    // Stays null for a GET or an empty body, so each verb that needs an object tests for one.
    json data;
    if (request.method == "POST" && !request.body.empty()) {
        try {
            json body = json::parse(request.body);
            if (!body.is_object() || !body.contains("data")) return fail("no data");
            data = body["data"];
        } catch (const json::exception&) {
            return fail("the request is not JSON");
        }
    }
    // Held to the end of the verb, so each one is atomic. Calling Records or AddRecord from here
    // would deadlock.
    std::lock_guard lock(mutex_);
    // An unknown table is created empty, so viewing it answers an empty list instead of a failure.
    auto& records = tables_[table];
    auto find = [&records](long id) {
        return std::find_if(records.begin(), records.end(),
                            [id](const json& r) { return IdOf(r["id"]) == id; });
    };
    if (verb == "view") {
        auto filter = request.method == "GET" ? request.query : FilterOf(data);
        json found = json::array();
        for (const auto& record : records) {
            if (Matches(record, filter)) found.push_back(record);
        }
        std::string total = std::to_string(found.size());
        return Write({{"success", true}, {"data", found}, {"message", total}});
    }
    if (verb == "create") {
        if (!data.is_object()) return fail("no record");
        long id = nextId_++;
        data["id"] = id;
        records.push_back(data);
        return Write({{"success", true}, {"data", id}, {"message", ""}});
    }
    if (verb == "update") {
        long id = data.is_object() && data.contains("id") ? IdOf(data["id"]) : 0;
        auto it = find(id);
        if (it == records.end()) return fail("no record " + std::to_string(id));
        // Merges top-level members: {"id":7,"a":1,"b":2} updated with {"id":7,"b":3} keeps "a" and
        // gets "b" as 3.
        it->update(data);
        return Write({{"success", true}, {"data", id}, {"message", ""}});
    }
    if (verb == "destroy") {
        if (request.target.find("act=All") != std::string::npos) {
            records.clear();
            return Write({{"success", true}, {"data", ""}, {"message", ""}});
        }
        long id = data.is_object() && data.contains("id") ? IdOf(data["id"]) : 0;
        auto it = find(id);
        if (it == records.end()) return fail("no record " + std::to_string(id));
        records.erase(it);
        return Write({{"success", true}, {"data", ""}, {"message", ""}});
    }
    if (verb == "copy") {
        // A copy of the record "from" under a new id, with the members given beside it.
        long from = data.is_object() && data.contains("from") ? IdOf(data["from"]) : 0;
        auto it = find(from);
        if (it == records.end()) return fail("no record " + std::to_string(from));
        json copy = *it;
        for (const auto& [name, value] : data.items()) {
            if (name != "from") copy[name] = value;
        }
        long id = nextId_++;
        // Set after the given members, so an "id" among them cannot win. With the counter at 9,
        // {"from":4,"name":"y"} stores record 4 again as id 9 with name "y".
        copy["id"] = id;
        records.push_back(std::move(copy));
        return Write({{"success", true}, {"data", id}, {"message", ""}});
    }
    return fail("unknown verb " + verb);
}

}  // namespace vt::outside
