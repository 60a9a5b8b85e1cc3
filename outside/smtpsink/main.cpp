// smtpsink: the SMTP sink on its own, for manual runs: smtpsink [PORT]. Prints each mail.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "SmtpSink.h"
#include "platform/CommandLine.h"

namespace {
// The sink takes any sender; the program sends nothing without one.
constexpr const char* kSender = "clinic@localhost";
}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    CLI::App app(
        "Stand-in of a mail server: takes every mail sent over SMTP on 127.0.0.1 and prints them "
        "all when interrupted (Ctrl-C). Prints the [Mail] lines to put into Veltaro.dat.",
        "smtpsink");
    vt::cli::addPortArgument(app, port, "the SMTP port to listen on");
    if (auto status = vt::cli::parse(app, argc, argv)) return *status;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    vt::outside::SmtpSink sink;
    try {
        // Bound before anything is printed: the lines promise a server that is there.
        const int bound = sink.Start(port);
        std::cout << "[Mail]\nHost=127.0.0.1\nPort=" << bound << "\nFrom=" << kSender << std::endl;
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
