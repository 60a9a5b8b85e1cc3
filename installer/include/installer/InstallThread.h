#pragma once
// The worker that runs the installation steps and reports progress to the window.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vt::installer {
// A window found by class and caption; the desktop's window handle.
struct WindowHandle {
    std::string windowClass;
    std::string caption;
};
}  // namespace vt::installer

class TInstallthread {
public:
    enum class Outcome { running, succeeded, failed, stopped };

    // Starts the worker unless suspended (then Start() does).
    TInstallthread(vt::installer::WindowHandle handle, bool createSuspended);
    // Asks the worker to stop at its next wait and waits for it.
    ~TInstallthread();
    TInstallthread(const TInstallthread&) = delete;
    TInstallthread& operator=(const TInstallthread&) = delete;

    void Start();
    void Terminate();
    void WaitFor();
    Outcome outcome() const { return outcome_.load(); }

private:
    enum class Step { done, failed, stopped };

    void Execute();
    Step Steps();
    // False when the window is gone.
    bool NotifyProgress(const std::string& text, int value);

public:
    struct Prerequisite;

private:
    Step InstallPrerequisite(const Prerequisite& step);
    Step InstallDotNet4();
    Step InstallAdobeAir();
    Step InstallVcRuntime();
    Step InstallProduct();

    // Extracts the resource under the installer's file name into the run's folder.
    Step Extract(std::string_view resource, std::string_view fileName);
    struct RunResult {
        Step step = Step::done;
        std::optional<int> exitCode;  // of the process started; unknown when it handed over
    };
    // Starts the file (no arguments), waits for that process, then polls by program name.
    RunResult Run(std::string_view fileName, std::chrono::milliseconds polling,
                  const std::function<bool()>& afterStart = {});
    void DeleteFile(std::string_view fileName);
    std::filesystem::path FileInRun(std::string_view fileName) const;

    vt::installer::WindowHandle FHandle;
    std::filesystem::path FTmpPath;    // the user's temporary folder
    std::filesystem::path runFolder_;  // private to this run, made inside FTmpPath
    std::atomic<bool> terminated_{false};
    std::atomic<Outcome> outcome_{Outcome::running};
    std::thread thread_;
};
