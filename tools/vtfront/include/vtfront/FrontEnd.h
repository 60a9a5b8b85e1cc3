#pragma once
// The front end's side of the link: a TCP server on 127.0.0.1 that starts VeltaroFit, sends it
// request texts and collects its replies.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logiclayer/Json.h"
#include "logiclayer/RequestFramer.h"

namespace vt::front {

using Json = vt::logic::Json;
using std::chrono::milliseconds;

class FrontEnd {
public:
    // Listens on 127.0.0.1; port 0 takes a free one.
    explicit FrontEnd(std::uint16_t port = 0);
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    std::uint16_t port() const { return port_; }

    // The program's arguments for this front end: host, port, database, language, front end's name.
    std::vector<std::string> programArguments(const std::string& database = "Veltaro.db",
                                              const std::string& language = "C",
                                              const std::string& frontEndName = "vtfront") const;
    // Starts the program (no shell) in `workingFolder`; raises std::runtime_error on failure.
    void start(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& workingFolder = {});
    pid_t pid() const { return pid_; }

    // Waits for the program to connect.
    bool accept(milliseconds timeout);
    bool connected() const { return client_ >= 0; }

    // Writes bytes as they are, in one piece.
    void send(std::string_view bytes);
    // The next reply text, or nothing when none arrived in time or the link closed.
    std::optional<std::string> receiveText(milliseconds timeout);
    std::optional<Json> receive(milliseconds timeout);
    // True once the program closed the link (reading on until then, keeping replies).
    bool waitClosed(milliseconds timeout);
    // Closes the link from this side.
    void closeLink();
    // The program's exit code, or nothing when it did not end in time.
    std::optional<int> waitExit(milliseconds timeout);

private:
    bool readSome(milliseconds timeout);

    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool peerClosed_ = false;
    vt::logic::RequestFramer framer_;
    std::deque<std::string> replies_;
};

// A request text from an argument: a JSON text as it is, or a bare action name with empty params.
std::string requestFromArgument(const std::string& argument, int session);

// The "action" of a request text; "?" when the text names none.
std::string actionOfRequest(const std::string& request);
// True for the actions the program answers with nothing ("getNoise", the remote client's
// requests whose answer comes later as a notice, "kill", "executefile").
bool actionSendsNoReply(const std::string& request);

}  // namespace vt::front
