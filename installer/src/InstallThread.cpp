/*
 * Carries out the installation on its own thread. Execute makes a private folder, Steps goes
 * through the four installation steps in order, and each of them extracts an embedded installer
 * there, runs it to its end and deletes it. Progress travels as copy-data messages, and a message
 * that cannot be delivered ends the run as stopped. A stop request is a flag that Run looks at
 * while it waits. The result is kept in an atomic that other threads may read while the worker
 * runs.
 */
#include "installer/InstallThread.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "installer/pub.h"
#include "platform/Clock.h"
#include "platform/CopyData.h"
#include "platform/Process.h"

using namespace std::chrono_literals;
using vt::installer::ReportProblem;
namespace fs = std::filesystem;

namespace {
// How long one wait for a started installer lasts before a stop request is looked at again.
constexpr auto kStopCheck = 100ms;
}  // namespace

// The thread starts in the constructor body, after all members are initialised, because Execute
// uses them at once.
TInstallthread::TInstallthread(vt::installer::WindowHandle handle, bool createSuspended)
    : FHandle(std::move(handle)) {
    std::error_code ec;
    FTmpPath = fs::temp_directory_path(ec);
    if (ec) FTmpPath = "/tmp";
    if (!createSuspended) Start();
}

// The flag must be set before the join, or destruction would last as long as the remaining
// installation. The join itself is required: destroying a joinable std::thread ends the program.
TInstallthread::~TInstallthread() {
    Terminate();
    WaitFor();
}

void TInstallthread::Start() {
    // A thread stays joinable after its function returns, so a second call does nothing until
    // WaitFor has joined the first run.
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TInstallthread::Terminate() {
    // Sets the flag without waiting. Extraction and messages are not interrupted; the request
    // takes effect in Run.
    terminated_ = true;
}

void TInstallthread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

// False is the sign that the window is gone, which callers turn into Step::stopped.
bool TInstallthread::NotifyProgress(const std::string& text, int value) {
    (void)text;  // the window shows only the value
    return vt::sendCopyData(FHandle.windowClass, FHandle.caption, static_cast<std::uint32_t>(value),
                            {});
}

void TInstallthread::Execute() {
    // Files of fixed names in the shared temporary folder could be planted or raced: every file
    // of the run lives in a folder only this run can use.
    std::string pattern = (FTmpPath / "VTInstaller.XXXXXX").string();
    // Stays failed when no folder can be made, so that case is reported like a failed step.
    Step result = Step::failed;
    // mkdtemp replaces the X's in place and creates the folder with mode 0700, so `pattern` holds
    // the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ReportProblem("cannot make a folder in " + FTmpPath.string() + ": " + std::strerror(errno));
    } else {
        runFolder_ = pattern;
        result = Steps();
        // Runs after any result, since a step that failed or was stopped leaves its installer
        // behind.
        vt::installer::DeleteFolderTree(runFolder_);
    }
    if (result == Step::stopped) {
        outcome_ = Outcome::stopped;
        return;
    }
    if (result == Step::failed) {
        // The outcome is stored before the messages go out, so whoever reacts to them already
        // reads the final value.
        outcome_ = Outcome::failed;
        if (!NotifyProgress("Install Failed", 100)) return;
    } else {
        outcome_ = Outcome::succeeded;
    }
    // Sent after success and after failure alike; the value 300 marks the end of the run, and
    // `outcome_` tells the two apart.
    NotifyProgress("OvrinFit Install Finish", 300);
}

TInstallthread::Step TInstallthread::Steps() {
    // The order is fixed, and the first step that is not done ends the run with its own result.
    for (auto step : {&TInstallthread::InstallDotNet4, &TInstallthread::InstallAdobeAir,
                      &TInstallthread::InstallVcRuntime, &TInstallthread::InstallProduct}) {
        Step result = (this->*step)();
        if (result != Step::done) return result;
    }
    return Step::done;
}

fs::path TInstallthread::FileInRun(std::string_view fileName) const {
    // Extract, Run and DeleteFile all build the path here, so they agree on the mapped name:
    // "QuessanDll.exe" becomes "QuessanDll" in the run's folder.
    return runFolder_ / vt::process::programName(fileName);
}

TInstallthread::Step TInstallthread::Extract(std::string_view resource, std::string_view fileName) {
    std::string error;
    // Extraction refuses an existing file; the folder is new for each run, so the name is free.
    if (!vt::installer::ExtractResourceToFile("ZIP", resource, FileInRun(fileName), error)) {
        ReportProblem(error);
        return Step::failed;
    }
    return Step::done;
}

void TInstallthread::DeleteFile(std::string_view fileName) {
    std::error_code ec;
    // A failed deletion is ignored, because Execute removes the whole folder at the end.
    fs::remove(FileInRun(fileName), ec);
}

TInstallthread::RunResult TInstallthread::Run(std::string_view fileName,
                                              std::chrono::milliseconds polling,
                                              const std::function<bool()>& afterStart) {
    RunResult result;
    auto started = vt::process::spawn(FileInRun(fileName), {});
    if (!started.ok()) {
        ReportProblem(started.error);
        result.step = Step::failed;
        return result;
    }
    // Called once the process has started. When it answers false, Run returns without waiting for
    // that process.
    if (afterStart && !afterStart()) {
        result.step = Step::stopped;
        return result;
    }
    // Waiting in slices of kStopCheck lets a stop request be noticed after about 100 ms, however
    // long the installer takes.
    while (!terminated_) {
        result.exitCode = vt::process::waitForExit(started.pid, kStopCheck);
        if (result.exitCode) break;
        // The process may end between the timed wait and this check, so one more wait of zero
        // length collects its code. If there is still none, the code stays unknown.
        if (!vt::process::isRunning(started.pid)) {
            result.exitCode = vt::process::waitForExit(started.pid, 0ms);
            break;
        }
    }
    // An installer may hand its work to another process of its name: wait for those too.
    const std::string name = vt::process::programName(fileName);
    while (!terminated_ && vt::installer::IsProcessRunning(name)) {
        vt::sleeper().sleepFor(polling);
        std::this_thread::yield();
    }
    // A stop request wins even when the process has already delivered an exit code.
    if (terminated_) result.step = Step::stopped;
    return result;
}

// The two prerequisite steps differ only in their texts, values, resource and check.
struct TInstallthread::Prerequisite {
    int checkValue;
    const char* checkText;
    const char* presentText;
    int extractValue;
    const char* extractText;
    const char* resource;
    const char* fileName;
    int installValue;
    const char* installText;
    int finishValue;
    const char* finishText;
    bool (*isInstalled)();
    const char* name;
};

// Success is judged by the `isInstalled` check before and after the run, not by the installer's
// exit code.
TInstallthread::Step TInstallthread::InstallPrerequisite(const Prerequisite& p) {
    if (!NotifyProgress(p.checkText, p.checkValue)) return Step::stopped;
    if (p.isInstalled()) {
        // A prerequisite already present jumps to its finish value: for .NET the gauge goes from 2
        // to 10, skipping 4 and 7.
        return NotifyProgress(p.presentText, p.finishValue) ? Step::done : Step::stopped;
    }
    if (!NotifyProgress(p.extractText, p.extractValue)) return Step::stopped;
    if (Step s = Extract(p.resource, p.fileName); s != Step::done) return s;
    if (!NotifyProgress(p.installText, p.installValue)) return Step::stopped;
    // Only the step is taken from the result; the exit code is dropped, as the check below
    // decides.
    if (Step s = Run(p.fileName, 1000ms).step; s != Step::done) return s;
    if (!NotifyProgress(p.finishText, p.finishValue)) return Step::stopped;
    DeleteFile(p.fileName);
    if (!p.isInstalled()) {
        ReportProblem(std::string(p.name) + " is still missing after its installer ended");
        return Step::failed;
    }
    return Step::done;
}

namespace {
// The gauge values must rise in the order they are sent: 2 check, 4 extract, 7 install, 10 finish.
constexpr TInstallthread::Prerequisite kDotNet4{2,
                                                "Check Microsoft .NET Framework 4",
                                                "Microsoft .NET Framework 4 Has Installed",
                                                4,
                                                "Extracting Microsoft .NET Framework 4",
                                                "DOTEXE",
                                                "dotNetFx40.exe",
                                                7,
                                                "Installing Microsoft .NET Framework 4",
                                                10,
                                                "Microsoft .NET Framework 4 Install Finish",
                                                &vt::installer::IsDotNet4Installed,
                                                "Microsoft .NET Framework 4"};
// Continues above .NET's 10 with 15, 20, 25 and 30, and stays below the 35 at which the runtime
// step begins.
constexpr TInstallthread::Prerequisite kAdobeAir{15,
                                                 "Check Adobe AIR Environment",
                                                 "Adobe AIR Has Installed",
                                                 20,
                                                 "Extracting Adobe AIR File",
                                                 "AIREXE",
                                                 "AdobeAIR.exe",
                                                 25,
                                                 "Installing Adobe AIR",
                                                 30,
                                                 "Adobe AIR Install Finish",
                                                 &vt::installer::IsAdobeAirInstalled,
                                                 "Adobe AIR"};
}  // namespace

TInstallthread::Step TInstallthread::InstallDotNet4() {
    return InstallPrerequisite(kDotNet4);
}
TInstallthread::Step TInstallthread::InstallAdobeAir() {
    return InstallPrerequisite(kAdobeAir);
}

// There is no check for an existing runtime, so its installer runs each time. The step fails when
// extraction or the start of the process fails.
TInstallthread::Step TInstallthread::InstallVcRuntime() {
    // What the runtime installer answers is not examined: an existing runtime answers "failed".
    const bool win64 = vt::installer::IsWin64();
    const std::string_view resource = win64 ? "VCDISTA" : "VCDISTB";
    const std::string_view file = win64 ? "vcredist_x64.exe" : "vcredist_x86.exe";
    if (!NotifyProgress("Extracting Adobe AIR File", 35)) return Step::stopped;
    if (Step s = Extract(resource, file); s != Step::done) return s;
    if (!NotifyProgress("Installing Adobe AIR", 40)) return Step::stopped;
    if (Step s = Run(file, 1000ms).step; s != Step::done) return s;
    if (!NotifyProgress("Adobe AIR Install Finish", 50)) return Step::stopped;
    DeleteFile(file);
    return Step::done;
}

// Installs the driver package first and the product after it; a driver package that fails keeps
// the product from being started.
TInstallthread::Step TInstallthread::InstallProduct() {
    if (Step s = Extract("DLLEXE", "QuessanDll.exe"); s != Step::done) return s;
    RunResult drivers = Run("QuessanDll.exe", 500ms);
    if (drivers.step != Step::done) return drivers.step;
    // An unknown exit code counts as 0, so the dereference below is reached only when a code
    // exists: 3 is reported and fails the step, an empty one passes.
    if (drivers.exitCode.value_or(0) != 0) {
        ReportProblem("the driver package ended with code " + std::to_string(*drivers.exitCode));
        return Step::failed;
    }
    DeleteFile("QuessanDll.exe");

    if (!NotifyProgress("Start to Install OvrinFit", 55)) return Step::stopped;
    if (!NotifyProgress("Extracting OvrinFit File", 60)) return Step::stopped;
    if (Step s = Extract("VTEXE", "VeltaroFit6Installer.exe"); s != Step::done) return s;
    if (!NotifyProgress("Installing OvrinFit", 70)) return Step::stopped;
    vt::installer::UpdateInstallRegistry();
    // The 80 is sent between the start of the process and the wait for it, so the gauge reaches it
    // only if the installer could be started.
    RunResult product = Run("VeltaroFit6Installer.exe", 1000ms,
                            [this] { return NotifyProgress("Installing OvrinFit", 80); });
    if (product.step != Step::done) return product.step;
    if (product.exitCode.value_or(0) != 0) {
        ReportProblem("the product installer ended with code " + std::to_string(*product.exitCode));
        return Step::failed;
    }
    if (!NotifyProgress("OvrinFit Install Finish", 100)) return Step::stopped;
    DeleteFile("VeltaroFit6Installer.exe");
    return Step::done;
}
