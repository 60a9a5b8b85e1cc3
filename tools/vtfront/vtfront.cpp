// vtfront: plays the fitting front end. It listens on 127.0.0.1, starts VeltaroFit with the
// arguments the front end gives, sends each request and prints each reply.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/Paths.h"
#include "vtfront/FrontEnd.h"
#include "vtfront/ReplySummary.h"

namespace {

int usage() {
    std::cerr <<
        R"(usage: vtfront [OPTION...] [REQUEST... | -f FILE | -]

Plays the fitting front end: listens on 127.0.0.1, starts VeltaroFit with the arguments a front
end gives it (host, port, database, language, front end's name), sends each request in turn
and prints each reply. A REQUEST is a JSON text, or a bare action name sent with empty params;
-f FILE sends the requests of a file (JSON texts one after another), - those of standard input.

  --program PATH    the program to start (default: VeltaroFit beside vtfront)
  --port N          the port to listen on (default: a free one)
  --db NAME         the clinic database argument (default: Veltaro.db)
  --language C|E    the report language letter (default: C)
  --frontend NAME   the front end's program name passed on (default: vtfront)
  --wait MS         how long to wait for each reply (default: 3000)
  --no-start        start nothing; wait for a VeltaroFit started by hand on the port shown
  --brief           one line per reply: action, each ear's outcome and its key figures
  --replies FILE    also write every request and its full reply to FILE
  -h, --help        this text

VeltaroFit reads Veltaro.dat and LogicLayer/config from its own folder and Limits.xml from the
current folder (without it the built-in limit tables apply, and its log.txt says so); run
vtfront from build/bin. docs/protocol.md lists every action.
Exit status: 0 when every request that should be answered got its reply and the program ended
after the link closed; 3 when a request got no reply (the program's log.txt says why); 1 when
the program did not start, connect or end; 2 for a wrong command line.
)";
    return 2;
}

std::vector<std::string> splitRequests(const std::string& text) {
    std::vector<std::string> requests;
    vt::logic::RequestFramer framer;
    framer.feed(text, [&](vt::logic::RequestFramer::Kind kind, std::string_view piece) {
        if (kind == vt::logic::RequestFramer::Kind::Request)
            requests.emplace_back(piece);
        else
            std::cerr << "vtfront: skipped text that is not a JSON object: " << piece << '\n';
    });
    return requests;
}

struct ReplyPrinter {
    bool brief = false;
    std::ofstream replies;

    void request(const std::string& text) {
        if (!brief) std::cout << ">>> " << text << "\n";
        if (replies.is_open()) replies << ">>> " << text << "\n";
    }
    void reply(const std::string& text) {
        std::optional<vt::logic::Json> json;
        try {
            json = vt::logic::Json::parse(text);
        } catch (const std::exception&) {
        }
        std::string full = json ? vt::logic::indentedJson(*json, false) : text;
        if (replies.is_open()) replies << full << "\n";
        if (brief)
            std::cout << (json ? vt::front::summarizeReply(*json) : text) << "\n";
        else
            std::cout << full << "\n";
    }
    void missing(const std::string& request, bool expected) {
        std::cout << (expected ? "(no reply: the action sends none)\n" : "(no reply)\n");
        if (replies.is_open()) replies << "(no reply)\n";
        if (!expected) unanswered.push_back(vt::front::actionOfRequest(request));
    }
    std::vector<std::string> unanswered;
};

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path program = vt::paths::programFolder() / "VeltaroFit";
    int port = 0;
    std::string db = "Veltaro.db", language = "C", frontEnd = "vtfront";
    auto wait = std::chrono::milliseconds(3000);
    bool startProgram = true;
    ReplyPrinter printer;
    std::vector<std::string> requests;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--program")
                program = value();
            else if (arg == "--port")
                port = std::stoi(value());
            else if (arg == "--db")
                db = value();
            else if (arg == "--language")
                language = value();
            else if (arg == "--frontend")
                frontEnd = value();
            else if (arg == "--wait")
                wait = std::chrono::milliseconds(std::stoi(value()));
            else if (arg == "--no-start")
                startProgram = false;
            else if (arg == "--brief")
                printer.brief = true;
            else if (arg == "--replies") {
                std::string path = value();
                printer.replies.open(path, std::ios::binary | std::ios::trunc);
                if (!printer.replies) throw std::invalid_argument("cannot write " + path);
            }
            else if (arg == "-h" || arg == "--help")
                return usage();
            else if (arg == "-f") {
                std::ifstream in(value(), std::ios::binary);
                if (!in) throw std::invalid_argument("cannot read " + std::string(argv[i]));
                auto more = splitRequests(std::string(std::istreambuf_iterator<char>(in), {}));
                requests.insert(requests.end(), more.begin(), more.end());
            } else if (arg == "-") {
                auto more =
                    splitRequests(std::string(std::istreambuf_iterator<char>(std::cin), {}));
                requests.insert(requests.end(), more.begin(), more.end());
            } else if (arg.size() > 1 && arg[0] == '-') {
                throw std::invalid_argument("unknown option " + arg);
            } else {
                requests.push_back(
                    vt::front::requestFromArgument(arg, static_cast<int>(requests.size()) + 1));
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "vtfront: " << e.what() << '\n';
        return usage();
    }

    try {
        vt::front::FrontEnd front(static_cast<std::uint16_t>(port));
        auto args = front.programArguments(db, language, frontEnd);
        if (startProgram) {
            front.start(program, args);
        } else {
            std::cerr << "vtfront: waiting on port " << front.port() << "\n";
        }
        if (!front.accept(std::chrono::milliseconds(startProgram ? 15000 : 600000))) {
            std::cerr << "vtfront: the program did not connect\n";
            return 1;
        }
        for (const auto& request : requests) {
            printer.request(request);
            front.send(request);
            auto reply = front.receiveText(wait);
            if (reply)
                printer.reply(*reply);
            else
                printer.missing(request, vt::front::actionSendsNoReply(request));
            // Replies that arrive late are still shown.
            while (auto late = front.receiveText(std::chrono::milliseconds(50))) printer.reply(*late);
        }
        front.closeLink();
        if (startProgram) {
            auto code = front.waitExit(std::chrono::milliseconds(10000));
            std::cout << "VeltaroFit ended"
                      << (code ? " with exit code " + std::to_string(*code) : " not in time")
                      << "\n";
            if (!code) return 1;
        }
        if (!printer.unanswered.empty()) {
            std::cerr << "vtfront: " << printer.unanswered.size() << " request(s) got no reply:";
            for (const auto& action : printer.unanswered) std::cerr << ' ' << action;
            std::cerr << " (the program's log.txt says why; docs/protocol.md says what each needs "
                         "first)\n";
            return 3;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vtfront: " << e.what() << '\n';
        return 1;
    }
}
