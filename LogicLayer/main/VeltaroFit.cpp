// VeltaroFit: the logic-layer program that the fitting front end starts and drives.
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "logiclayer/DatabaseActions.h"
#include "logiclayer/Startup.h"
#include "logiclayer/wnMain.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"

namespace {

// The usage text; asked for (--help) it goes to standard output and the exit status is 0,
// after a wrong command line to standard error with 2.
int usage(bool asked) {
    (asked ? std::cout : std::cerr) <<
        R"(usage: VeltaroFit [HOST PORT [DATABASE [LANGUAGE [FRONTEND]]]]
       VeltaroFit PORT

The fitting front end starts VeltaroFit, which connects back to it over TCP and answers its JSON
requests. Every argument is positional and may be left out from the right:
  HOST       the front end's address (default 127.0.0.1)
  PORT       the front end's port, a decimal number (default 1142; only its low 16 bits count)
  DATABASE   the clinic database (default Veltaro.db in the current folder)
  LANGUAGE   the report language letter: C Chinese, E English (default: none, Chinese)
  FRONTEND   the front end's program name, passed on to the device facade

Read from the program's folder: Veltaro.dat, remote.dat, LogicLayer/config, and Limits.xml
from the current folder; the log goes to log.txt beside the program. vtfront plays the front
end for manual runs (vtfront --help). At its end VeltaroFit also ends every program named
Prendix of its user (the printing program it closes).

Exit status: 0 after the link closed or "kill"; 1 when it could not start (no front end to
connect to, a start-up step that failed before the link was up); 2 for a wrong command line.
)";
    return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    vt::logic::BuildVariant variant;
#if VT_SECOND_BUILD
    variant.receiveBufferSize = 8000;
    variant.recordsInstallKeys = true;
    // Guided-gain reports keep the first build's sizes: a family changes only what the array
    // can report, and five programs of nine elements (or one of seventeen) exceed 40 and 10.
    variant.secondBuildMail = true;
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& arg : args) {
        if (arg == "-h" || arg == "--help" || arg == "-?") return usage(true);
    }
    try {
        vt::logic::ParseCommandLine(args);
    } catch (const std::invalid_argument& e) {
        std::cerr << "VeltaroFit: " << e.what() << "\n";
        return usage(false);
    }
    vt::EventLoop loop;
    TfmMain form(loop, variant);
    form.FormCreate(args);

    // The window that other programs find by class and caption.
    std::unique_ptr<vt::CopyDataReceiver> window;
    try {
        window = std::make_unique<vt::CopyDataReceiver>(
            loop, TfmMain::ClassName, TfmMain::Caption,
            [&form](std::uint32_t, std::string data) { form.WMCopyData(data); });
    } catch (const std::exception& e) {
        // Another instance holds the window: this one runs without patient switches.
        vt::logic::ShowMessage(std::string("no patient switch: ") + e.what());
    }
    try {
        vt::logic::CreateDataModule(&loop);
    } catch (const std::exception& e) {
        vt::logic::ShowMessage(e.what());
    }

    int exitCode = form.TerminateRequested() ? form.ExitCode() : loop.run();
    window.reset();
    form.FormDestroy();
    vt::logic::ReleaseDataModule();
    return exitCode;
}
