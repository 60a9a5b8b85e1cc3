// VeltaroFit: the logic-layer program that the fitting front end starts and drives.
#include <memory>
#include <string>
#include <vector>

#include "logiclayer/DatabaseActions.h"
#include "logiclayer/wnMain.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"

int main(int argc, char** argv) {
    vt::logic::BuildVariant variant;
#if VT_SECOND_BUILD
    variant.receiveBufferSize = 8000;
    variant.recordsInstallKeys = true;
    // Guided-gain reports keep the first build's sizes: a family changes only what the array
    // can report, and five programs of nine elements (or one of seventeen) exceed 40 and 10.
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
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
        vt::logic::CreateDataModule();
    } catch (const std::exception& e) {
        vt::logic::ShowMessage(e.what());
    }

    int exitCode = form.TerminateRequested() ? form.ExitCode() : loop.run();
    window.reset();
    form.FormDestroy();
    vt::logic::ReleaseDataModule();
    return exitCode;
}
