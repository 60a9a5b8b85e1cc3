// vtfront: plays the fitting front end. It listens on 127.0.0.1, starts VeltaroFit with the
// arguments the front end gives, sends each request and prints each reply readably.
//
//   vtfront [options] [REQUEST...]    REQUEST: a JSON text, or an action name (empty params)
//   vtfront [options] -f FILE         the requests of a file (JSON texts, one after another)
//   vtfront [options] -               the requests of standard input
// Options: --program PATH (default: VeltaroFit beside vtfront), --port N (default: a free one),
//          --db NAME, --language C|E, --frontend NAME, --wait MS (time for each reply, 3000),
//          --no-start (wait for a program started by hand).
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "platform/Paths.h"
#include "vtfront/FrontEnd.h"

namespace {

int usage() {
    std::cerr << "usage: vtfront [--program PATH] [--port N] [--db NAME] [--language C|E] "
                 "[--frontend NAME]\n"
                 "               [--wait MS] [--no-start] [REQUEST... | -f FILE | -]\n";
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

void printReply(const std::string& text) {
    try {
        std::cout << vt::logic::Json::parse(text).dump(2, ' ', false,
                                                       vt::logic::Json::error_handler_t::replace)
                  << "\n";
    } catch (const std::exception&) {
        std::cout << text << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path program = vt::paths::programFolder() / "VeltaroFit";
    int port = 0;
    std::string db = "Veltaro.db", language = "C", frontEnd = "vtfront";
    auto wait = std::chrono::milliseconds(3000);
    bool startProgram = true;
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
            std::cout << ">>> " << request << "\n";
            front.send(request);
            auto reply = front.receiveText(wait);
            if (reply)
                printReply(*reply);
            else
                std::cout << "(no reply)\n";
            // Replies that arrive late are still shown.
            while (auto late = front.receiveText(std::chrono::milliseconds(50))) printReply(*late);
        }
        front.closeLink();
        if (startProgram) {
            auto code = front.waitExit(std::chrono::milliseconds(10000));
            std::cout << "VeltaroFit ended"
                      << (code ? " with exit code " + std::to_string(*code) : " not in time")
                      << "\n";
            return code ? 0 : 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vtfront: " << e.what() << '\n';
        return 1;
    }
}
