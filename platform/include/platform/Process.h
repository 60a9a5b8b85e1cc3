#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::process {

// "X.exe" -> "X"; other names unchanged. Only the file name part is kept.
std::string programName(std::string_view exeName);

struct SpawnResult {
    pid_t pid = -1;
    std::string error;  // empty on success
    bool ok() const { return pid > 0; }
};

// Starts `program` with an argument vector (never through a shell); `args` follow the program
// name, which the child sees as argv[0]. A relative program name resolves against the program
// folder ("X.exe" runs "X" when there is no such file). The child is not waited for.
SpawnResult spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const std::filesystem::path& workingFolder = {});

// Process ids whose program name (desktop names map as programName does) matches,
// case-insensitively; never the calling process.
std::vector<pid_t> findByName(std::string_view name);
// Ends every process of that name (SIGTERM); answers how many were signalled.
int killByName(std::string_view name);

bool isRunning(pid_t pid);
// Waits for a child of this process; its exit code (128 + the signal number when a signal
// ended it), or nullopt when it did not end in time or is not a child of this process.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace vt::process
