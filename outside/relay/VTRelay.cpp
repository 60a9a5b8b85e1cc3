// The relay stand-in for manual runs: VTRelay [port] (default 8800), on 127.0.0.1, printing every
// datagram until interrupted.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "relay/RelayServer.h"

namespace {
volatile std::sig_atomic_t stop = 0;
}

int main(int argc, char** argv) {
    int port = argc > 1 ? std::atoi(argv[1]) : 8800;
    if (port < 0 || port > 65535) {
        std::cerr << "VTRelay: no such port: " << argv[1] << '\n';
        return 2;
    }
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    try {
        vt::relay::RelayServer relay(static_cast<std::uint16_t>(port));
        std::mutex out;
        relay.setObserver([&](const vt::relay::Datagram& d) {
            std::lock_guard lock(out);
            std::cout << (d.incoming ? "<- " : "-> ") << d.ip << ':' << d.port << ' ' << d.bytes
                      << std::endl;
        });
        std::cout << "VTRelay listening on 127.0.0.1:" << relay.port() << std::endl;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        std::cerr << "VTRelay: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
