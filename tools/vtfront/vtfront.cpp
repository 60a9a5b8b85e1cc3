// vtfront: plays the fitting front end. It listens on 127.0.0.1, starts VeltaroFit with the
// arguments the front end gives, sends each request and prints each reply.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "vtfront/FrontEnd.h"
#include "vtfront/ReplySummary.h"

namespace {

const char* const kDescription =
    R"(Plays the fitting front end: listens on 127.0.0.1, starts VeltaroFit with the arguments a front
end gives it (host, port, database, language, front end's name), sends each request in turn
and prints each reply. A REQUEST is a JSON text, or a bare action name sent with empty params;
-f FILE sends the requests of a file (JSON texts one after another), - those of standard input.
Requests and files are sent in the order given.)";

const char* const kFooter =
    R"(VeltaroFit reads Veltaro.dat and LogicLayer/config from its own folder and Limits.xml from the
current folder (without it the built-in limit tables apply, and its log.txt says so); run
vtfront from build/bin. docs/protocol.md lists every action.
Exit status: 0 when every request that should be answered got its reply and the program ended
after the link closed; 3 when a request got no reply (the program's log.txt says why); 1 when
the program did not start, connect or end; 2 for a wrong command line.)";

// Lets the framer cut the text into requests, so they need no particular line layout. Each piece
// is copied into its own string and stays valid after the text is gone. Text of another kind is
// reported and skipped, and the requests around it are still sent.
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

// Writes the exchange to standard output and, once the file is open, to the replies file as well.
// brief shortens standard output alone; the file gets the full form either way. unanswered
// collects the actions that later decide exit status 3.
struct ReplyPrinter {
    bool brief = false;
    std::ofstream replies;

    void request(const std::string& text) {
        if (!brief) std::cout << ">>> " << text << "\n";
        if (replies.is_open()) replies << ">>> " << text << "\n";
    }
    void reply(const std::string& text) {
        // Stays empty when the text does not parse; the raw text is then printed, so a malformed
        // reply is shown rather than lost.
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
    // expected means the action is known to send nothing: that case is printed but not recorded,
    // so it does not affect the exit status.
    void missing(const std::string& request, bool expected) {
        std::cout << (expected ? "(no reply: the action sends none)\n" : "(no reply)\n");
        if (replies.is_open()) replies << "(no reply)\n";
        if (!expected) unanswered.push_back(vt::front::actionOfRequest(request));
    }
    std::vector<std::string> unanswered;
};

}  // namespace

// Runs in two stages: first it gathers every request from the command line, files and standard
// input, then it opens the link and sends them one by one. An input that cannot be read thus ends
// the run with status 2 before any program is started.
int main(int argc, char** argv) {
    std::filesystem::path program = vt::paths::programFolder() / "VeltaroFit";
    int port = 0;
    std::string db = "Veltaro.db", language = "C", frontEnd = "vtfront";
    int waitMs = 3000;
    bool noStart = false;
    ReplyPrinter printer;
    std::string repliesPath;
    std::vector<std::string> files, arguments;

    CLI::App app(kDescription, "vtfront");
    app.footer(kFooter);
    app.add_option("--program", program,
                   "the program to start (default: VeltaroFit beside vtfront)");
    // The range check makes the later cast to a 16-bit port lossless.
    app.add_option("--port", port, "the port to listen on (default 0: a free one)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--db", db, "the clinic database argument")->capture_default_str();
    app.add_option("--language", language, "the report language letter")
        ->check(CLI::IsMember({"C", "E"}))
        ->capture_default_str();
    app.add_option("--frontend", frontEnd, "the front end's program name passed on")
        ->capture_default_str();
    app.add_option("--wait", waitMs, "how long to wait for each reply, in ms")
        ->check(CLI::Range(0, 3600000))
        ->capture_default_str();
    app.add_flag("--no-start", noStart,
                 "start nothing; wait for a VeltaroFit started by hand on the port shown");
    app.add_flag("--brief", printer.brief,
                 "one line per reply: action, each ear's outcome and its key figures");
    app.add_option("--replies", repliesPath, "also write every request and its full reply to FILE");
    // Each -f takes exactly one name. Without allow_extra_args(false) the option would also
    // swallow the words after it, and in "-f a.json getNoise" the action would be taken for a
    // file.
    CLI::Option* fileOption =
        app.add_option("-f", files, "send the requests of FILE (- for standard input)")
            ->type_name("FILE")
            ->allow_extra_args(false);
    CLI::Option* requestOption = app.add_option(
        "REQUEST", arguments, "a JSON request, an action name, or - for standard input");
    // A returned status means the run stops here with that exit code.
    if (auto status = vt::cli::parse(app, argc, argv)) return *status;

    std::vector<std::string> requests;
    try {
        if (!repliesPath.empty()) {
            // Truncation happens before the inputs are read, so an earlier replies file is emptied
            // even if a later input then fails.
            printer.replies.open(repliesPath, std::ios::binary | std::ios::trunc);
            if (!printer.replies) throw std::invalid_argument("cannot write " + repliesPath);
        }
        auto fromStream = [&](std::istream& in) {
            // Reads to the end of the stream before splitting, so requests typed on standard input
            // are not sent until that input is closed.
            auto more = splitRequests(std::string(std::istreambuf_iterator<char>(in), {}));
            requests.insert(requests.end(), more.begin(), more.end());
        };
        // Files and requests in the order of the command line.
        std::size_t nextFile = 0, nextArgument = 0;
        // CLI11 keeps files and requests in separate vectors, and the parse order tells how they
        // were mixed. For "-f a getNoise -f b" the loop takes files[0], arguments[0], files[1].
        // Each entry moves one index by one; entries for other options are passed over.
        for (const CLI::Option* option : app.parse_order()) {
            if (option == fileOption) {
                const std::string& name = files.at(nextFile++);
                if (name == "-") {
                    fromStream(std::cin);
                    continue;
                }
                std::ifstream in(name, std::ios::binary);
                if (!in) throw std::invalid_argument("cannot read " + name);
                fromStream(in);
            } else if (option == requestOption) {
                const std::string& arg = arguments.at(nextArgument++);
                if (arg == "-")
                    fromStream(std::cin);
                else
                    requests.push_back(
                        vt::front::requestFromArgument(arg, static_cast<int>(requests.size()) + 1));
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "vtfront: " << e.what() << '\n';
        return 2;
    }
    const bool startProgram = !noStart;
    const auto wait = std::chrono::milliseconds(waitMs);

    try {
        // Listening has to come first: with port 0 the real port is not known until then, and the
        // program's arguments carry it.
        vt::front::FrontEnd front(static_cast<std::uint16_t>(port));
        auto args = front.programArguments(db, language, frontEnd);
        if (startProgram) {
            front.start(program, args);
        } else {
            std::cerr << "vtfront: waiting on port " << front.port() << "\n";
        }
        // A program started here gets 15 seconds to connect; one started by hand gets ten minutes.
        if (!front.accept(std::chrono::milliseconds(startProgram ? 15000 : 600000))) {
            std::cerr << "vtfront: the program did not connect\n";
            return 1;
        }
        for (const auto& request : requests) {
            printer.request(request);
            front.send(request);
            // The first text to arrive within the wait counts as the answer. An action that sends
            // none still uses up the full wait, three seconds by default.
            auto reply = front.receiveText(wait);
            if (reply)
                printer.reply(*reply);
            else
                printer.missing(request, vt::front::actionSendsNoReply(request));
            // Replies that arrive late are still shown.
            while (auto late = front.receiveText(std::chrono::milliseconds(50)))
                printer.reply(*late);
        }
        // Must precede waitExit(), because the program ends after the link closes; with the link
        // open the ten seconds would run out.
        front.closeLink();
        // With --no-start there is no child process whose exit could be awaited.
        if (startProgram) {
            auto code = front.waitExit(std::chrono::milliseconds(10000));
            std::cout << "VeltaroFit ended"
                      << (code ? " with exit code " + std::to_string(*code) : " not in time")
                      << "\n";
            // A program that does not end in time gives 1 even if requests also went unanswered.
            // Its own exit code is printed but does not change the status returned here.
            if (!code) return 1;
        }
        // Names are listed once per missed request, so an action sent twice without a reply
        // appears twice.
        if (!printer.unanswered.empty()) {
            std::cerr << "vtfront: " << printer.unanswered.size() << " request(s) got no reply:";
            for (const auto& action : printer.unanswered) std::cerr << ' ' << action;
            std::cerr << " (the program's log.txt says why; docs/protocol.md says what each needs "
                         "first)\n";
            return 3;
        }
        return 0;
    } catch (const std::exception& e) {
        // Failures of the link stage, such as start() not launching the program, end with 1,
        // unlike the input errors above.
        std::cerr << "vtfront: " << e.what() << '\n';
        return 1;
    }
}
