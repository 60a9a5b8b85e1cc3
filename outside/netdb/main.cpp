// NetDb: the net-database stand-in on its own, for manual runs: NetDb [PORT]
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "NetDbServer.h"

int main(int argc, char** argv) {
    int port = argc > 1 ? std::atoi(argv[1]) : 0;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    vt::outside::NetDbServer server;
    try {
        server.Start(port);
    } catch (const std::exception& e) {
        std::cerr << "NetDb: " << e.what() << '\n';
        return 1;
    }
    std::cout << "[NetDatabase]\nURL=" << server.BaseURL() << "\nKioskURL=" << server.KioskURL()
              << std::endl;
    int signal = 0;
    sigwait(&signals, &signal);
    server.Stop();
    return 0;
}
