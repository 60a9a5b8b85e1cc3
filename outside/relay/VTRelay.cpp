// The relay stand-in for manual runs: VTRelay [port] (default 8800), on 127.0.0.1, printing every
// datagram until interrupted.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/CommandLine.h"
#include "relay/RelayServer.h"

namespace {
// A signal handler may portably write little more than a flag of this type; the loop in main reads
// it every 100 ms, so a stop is noticed within about that time.
volatile std::sig_atomic_t stop = 0;
}

int main(int argc, char** argv) {
    int port = 8800;
    CLI::App app(
        "Stand-in of the remote-fitting relay server: relays the remote-fitting datagrams on "
        "127.0.0.1 and prints each one until interrupted (Ctrl-C). VeltaroFit reaches it through "
        "[Client] ServerIP and ServerPort of remote.dat.",
        "VTRelay");
    vt::cli::addPortArgument(app, port, "the UDP port to listen on");
    if (auto status = vt::cli::parse(app, argc, argv)) return *status;
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    // The relay's constructor throws when the port cannot be bound; the message then goes to
    // stderr and the exit status is 1.
    try {
        vt::relay::RelayServer relay(static_cast<std::uint16_t>(port));
        std::mutex out;
        relay.setObserver([&](const vt::relay::Datagram& d) {
            std::lock_guard lock(out);
            // endl flushes, so each datagram shows at once even when the output goes to a pipe.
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
