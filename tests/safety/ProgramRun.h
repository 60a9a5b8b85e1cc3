#pragma once
// One run of VeltaroFit from a sweep's product folder, driven a request at a time as the front
// end drives it, each step's window and reply kept for the checks.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RunCheck.h"

namespace vt::front {
class FrontEnd;
}

namespace vt::safety {

class ProgramRun {
public:
    // Starts `folder`/bin/VeltaroFit on the bench file `bench`; the sessions of its requests are
    // `sessionPrefix`-1, -2, ...
    ProgramRun(const std::filesystem::path& folder, const std::filesystem::path& bench,
               std::string sessionPrefix);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return started_; }
    // Sends one request and waits for its reply (a null result when none came in time).
    StepWindow& step(const std::string& action, const Json& params, std::vector<int> ears = {0, 1});
    // Closes the link; false when the program did not end.
    bool finish();
    const std::vector<StepWindow>& steps() const { return steps_; }

private:
    std::unique_ptr<vt::front::FrontEnd> front_;
    std::string sessionPrefix_;
    bool started_ = false;
    std::vector<StepWindow> steps_;
};

}  // namespace vt::safety
