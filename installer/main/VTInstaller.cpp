// VTInstaller: puts the prerequisites, the driver package and the product on the machine.
#include <exception>
#include <iostream>
#include <memory>

#include "installer/Resources.h"
#include "installer/pub.h"
#include "installer/unMain.h"
#include "platform/CommandLine.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"
#include "platform/Paths.h"

namespace {

const char* const kDescription =
    R"(The setup program: runs the six installers it carries one after another (.NET Framework 4,
Adobe AIR, the two vcredist runtimes, the driver package, the product package), records the
product version in the registry and shows its progress as a gauge. It takes no arguments.)";

const char* const kFooter =
    R"(Where it installs, here (each folder stands for its desktop counterpart):
  VELTARO_WINDOWS_DIR    the Windows folder: .NET check, QuessanDll/ (the driver package)
                         (default: the folder VTInstaller lies in)
  PROGRAMFILES           the programs folder: Common Files/Adobe AIR, OvrinFit/ (the product)
                         (no default: without it Adobe AIR counts as missing and its
                         stand-in installer fails, so the run ends "Install Failed")
  VELTARO_REGISTRY_ROOT  the folder that stands for the registry
A run on this machine, from build/bin:
  t=$(mktemp -d); VELTARO_WINDOWS_DIR=$t/win PROGRAMFILES=$t/pf VELTARO_REGISTRY_ROOT=$t/reg \
    ./VTInstaller
ends at 100 % with the product in $t/pf/OvrinFit/native and the driver package in
$t/win/QuessanDll. docs/settings.md lists the stand-in installers' switches.)";

}  // namespace

// Ties the installation to the event loop: resources and the copy-data window are set up first,
// the form then runs under the loop, and the form's answer on closing becomes the exit status.
int main(int argc, char** argv) {
    CLI::App app(kDescription, "VTInstaller");
    app.footer(kFooter);
    // A status from the parser ends the program here, before anything is registered or a window
    // exists.
    if (auto status = vt::cli::parse(app, argc, argv)) return *status;
    // The installers it starts find the same Windows folder as it does.
    setenv("VELTARO_WINDOWS_DIR", vt::paths::windowsFolder().c_str(), 0);
    // The worker's steps look their installers up among the registered resources, so this has to
    // come before the form is shown.
    vt::installer::RegisterResources(vt::installer::EmbeddedResources());
    vt::EventLoop loop;
    TForm1 form(loop, std::cout);
    std::unique_ptr<vt::CopyDataReceiver> window;
    try {
        // The callback holds `form` by reference. The form is declared first, so it is destroyed
        // after the receiver on every path out of main.
        window = std::make_unique<vt::CopyDataReceiver>(
            loop, TForm1::ClassName, TForm1::Caption,
            [&form](std::uint32_t value, const std::string&) { form.WMCopyData(value); });
    } catch (const std::exception& e) {
        vt::installer::ReportProblem(std::string("the installer's window cannot open (") +
                                     e.what() + "); is another installer running?");
        // Returning before FormShow means a second copy that cannot open its window ends without
        // showing the form.
        return 1;
    }
    // The receiver already exists at this point. A progress message that finds no window would
    // make the worker end its run as stopped.
    form.FormShow();
    loop.run();
    // The worker is stopped here, while the receiver still exists; the receiver goes afterwards.
    int status = form.FormClose();
    window.reset();
    return status;
}
