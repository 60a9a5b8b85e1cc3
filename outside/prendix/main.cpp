// Prendix: stand-in of the result-printing program. Its window, captioned "Prendix", takes
// copy-data texts; each is appended with a line break to FILE.  Usage: Prendix FILE
#include <asio/signal_set.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "platform/CopyData.h"
#include "platform/EventLoop.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: Prendix FILE\n";
        return 2;
    }
    std::string file = argv[1];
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
