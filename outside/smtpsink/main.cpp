// smtpsink: the SMTP sink on its own, for manual runs: smtpsink [PORT]. Prints each mail.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "SmtpSink.h"

int main(int argc, char** argv) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    vt::outside::SmtpSink sink;
    try {
        std::cout << "[Mail]\nHost=127.0.0.1\nPort=" << sink.Start(argc > 1 ? std::atoi(argv[1]) : 0)
                  << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "smtpsink: " << e.what() << '\n';
        return 1;
    }
    int signal = 0;
    sigwait(&signals, &signal);
    sink.Stop();
    for (const auto& mail : sink.Mails()) {
        std::cout << "from " << mail.from << " to";
        for (const auto& r : mail.recipients) std::cout << ' ' << r;
        std::cout << "\nsubject " << mail.Subject() << "\n" << mail.Body() << "\n\n";
    }
    return 0;
}
