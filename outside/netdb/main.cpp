// NetDb: the net-database stand-in on its own, for manual runs: NetDb [PORT]
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "NetDbServer.h"
#include "platform/CommandLine.h"

int main(int argc, char** argv) {
    int port = 0;
    CLI::App app(
        "Stand-in of the net-database web service (and the kiosk service) on 127.0.0.1, until "
        "interrupted (Ctrl-C). Prints the [NetDatabase] lines to put into Veltaro.dat.",
        "NetDb");
    vt::cli::addPortArgument(app, port, "the HTTP port to listen on");
    if (auto status = vt::cli::parse(app, argc, argv)) return *status;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before Start, because new threads inherit the mask. With the signals open in any
    // thread, Ctrl-C would end the process at once instead of reaching sigwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    vt::outside::NetDbServer server;
    try {
        server.Start(port);
    } catch (const std::exception& e) {
        std::cerr << "NetDb: " << e.what() << '\n';
        return 1;
    }
    // Printed after Start, when the real port is known, and flushed so that a reader on a pipe
    // sees it while the program waits.
    std::cout << "[NetDatabase]\nURL=" << server.BaseURL() << "\nKioskURL=" << server.KioskURL()
              << std::endl;
    int signal = 0;
    sigwait(&signals, &signal);
    server.Stop();
    return 0;
}
