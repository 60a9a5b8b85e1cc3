// Prendix: stand-in of the result-printing program. Its window, captioned "Prendix", takes
// copy-data texts; each is appended with a line break to FILE.  Usage: Prendix FILE
#include <asio/signal_set.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "platform/CommandLine.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"

int main(int argc, char** argv) {
    std::string file;
    CLI::App app(
        "Stand-in of the result-printing program: its window, captioned \"Prendix\", takes the "
        "texts of the \"printResult\" action and appends each, with a line break, to FILE, until "
        "interrupted (Ctrl-C). Every VeltaroFit that ends closes every program of this name of "
        "its user, as it closes the printing program at exit: start one again for the next "
        "run.",
        "Prendix");
    // Checked after parsing, so that a wrong option is named before a missing FILE.
    app.add_option("FILE", file, "the file the printed texts go to");
    if (auto status = vt::cli::parse(app, argc, argv)) return *status;
    if (file.empty()) {
        std::cerr << "Prendix: FILE is required\nrun Prendix --help for the usage\n";
        return 2;
    }
    // A file that cannot be written is refused now, not at the first page.
    if (!std::ofstream(file, std::ios::binary | std::ios::app)) {
        std::cerr << "Prendix: cannot write " << file << ": " << std::strerror(errno) << '\n';
        return 2;
    }
    vt::EventLoop loop;
    std::unique_ptr<vt::CopyDataReceiver> window;
    try {
        // Callers find the window by its caption alone, so its class is left empty.
        window = std::make_unique<vt::CopyDataReceiver>(
            loop, "", "Prendix", [&file](std::uint32_t, std::string data) {
                data = data.substr(0, data.find('\0'));
                std::ofstream out(file, std::ios::binary | std::ios::app);
                out << data << '\n';
                if (!out) std::cerr << "Prendix: cannot write " << file << '\n';
            });
    } catch (const std::exception& e) {
        std::cerr << "Prendix: " << e.what() << '\n';
        return 1;
    }
    asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
    signals.async_wait([&loop](std::error_code, int) { loop.quit(0); });
    // Ready: tests wait for this line before they print.
    std::cout << "Prendix ready" << std::endl;
    int code = loop.run();
    window.reset();
    return code;
}
