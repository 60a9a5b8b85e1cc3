/*
 * Starts programs, finds them by name and waits for them, using posix_spawn, /proc and process
 * descriptors. spawn hands back a pid or an error text, and the pid can go on to isRunning or
 * waitForExit. Names are compared after programName has removed the folder and a trailing .exe, so
 * one name serves both spellings; killByName signals what findByName finds. A zombie counts as
 * gone in findByName and isRunning.
 */
#include "platform/Process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "FileStore.h"
#include "platform/Paths.h"

extern char** environ;

namespace vt::process {

namespace {

using filestore::equalsNoCase;

// The name must be longer than the suffix, so ".exe" alone does not count and programName never
// strips a name down to nothing.
bool endsWithExe(std::string_view name) {
    return name.size() > 4 && equalsNoCase(name.substr(name.size() - 4), ".exe");
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie); 0 when the process is gone.
char processState(pid_t pid) {
    std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces and ")", so the last ")" is the one to trust:
    // in "12 (a) b) S 1" the state S stands two characters after it.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

// comm holds at most 15 characters of the name.
constexpr std::size_t kCommLength = 15;

bool matches(pid_t pid, const std::string& wanted) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(dir + "/exe", ec);
    if (!ec) {
        std::string base = exe.filename().string();
        // The kernel adds this suffix to the link once the running file has been removed or
        // replaced.
        const std::string deleted = " (deleted)";
        if (base.size() > deleted.size() && base.ends_with(deleted)) {
            base.resize(base.size() - deleted.size());
        }
        if (equalsNoCase(programName(base), wanted)) return true;
    }
    std::string comm = firstLine(dir + "/comm");
    // comm is tried as well, because a process can run under a name that differs from its
    // executable file.
    if (equalsNoCase(programName(comm), wanted)) return true;
    // Without the exe link (another user's process) a long name is known only by its start.
    return ec && wanted.size() > kCommLength && comm.size() == kCommLength &&
           equalsNoCase(comm, std::string_view(wanted).substr(0, kCommLength));
}

// A process ended by signal 15 gives 143; a status that is neither an exit nor a signal death
// gives nullopt.
std::optional<int> exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // the shell's convention
    return std::nullopt;
}

}  // namespace

// Both separators count, so "C:\Apps\Tool.EXE" and "/opt/Tool" both become "Tool".
std::string programName(std::string_view exeName) {
    auto slash = exeName.find_last_of("/\\");
    if (slash != std::string_view::npos) exeName.remove_prefix(slash + 1);
    if (endsWithExe(exeName)) exeName.remove_suffix(4);
    return std::string(exeName);
}

SpawnResult spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const std::filesystem::path& workingFolder) {
    SpawnResult result;
    std::filesystem::path file = paths::fromDesktop(program.string());
    // posix_spawn does not search PATH, so a bare name means a file in the program folder.
    if (file.is_relative()) file = paths::programFolder() / file;
    std::error_code ec;
    // An existing .exe file is started as named; only when it is missing is the name tried without
    // the suffix.
    if (endsWithExe(file.filename().string()) && !std::filesystem::exists(file, ec)) {
        file.replace_filename(programName(file.filename().string()));
    }

    std::vector<std::string> argvText;
    argvText.push_back(file.string());
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of argvText, which must therefore be complete before this loop
    // and live until posix_spawn returns.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }
    // The child starts with default signal handling and nothing blocked, whatever our threads do.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so rc and not errno goes to strerror.
    if (rc != 0) {
        result.error = "cannot start " + file.string() + ": " + std::strerror(rc);
        return result;
    }
    result.pid = pid;
    return result;
}

std::vector<pid_t> findByName(std::string_view name) {
    std::vector<pid_t> found;
    const std::string wanted = programName(name);
    if (wanted.empty()) return found;
    const pid_t self = getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string text = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = static_cast<pid_t>(std::stol(text));
        if (pid == self) continue;
        char state = processState(pid);
        if (state == 'Z' || state == 0) continue;
        if (matches(pid, wanted)) found.push_back(pid);
    }
    return found;
}

int killByName(std::string_view name) {
    int signalled = 0;
    for (pid_t pid : findByName(name)) {
        // Counts the signals that were accepted; the processes may still be running on return.
        if (::kill(pid, SIGTERM) == 0) ++signalled;
    }
    return signalled;
}

bool isRunning(pid_t pid) {
    if (pid <= 0) return false;
    // Signal 0 only probes. EPERM means the process exists but belongs to someone else.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    char state = processState(pid);
    return state != 0 && state != 'Z';
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) return std::nullopt;
    bool notOurChild = false;
    // Asks without blocking. waitpid gives 0 while the child still runs; an error such as ECHILD
    // sets notOurChild, which ends the loop below because no exit code can be had.
    auto reaped = [&]() -> std::optional<int> {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r < 0) notOurChild = true;
        if (r == pid) return exitCodeOf(status);
        return std::nullopt;
    };
    if (auto code = reaped()) return code;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The descriptor becomes readable when the process ends, so poll can wait for it; where the
    // call fails, fd is negative and the loop sleeps in short steps.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::optional<int> code;
    while (!notOurChild) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without end.
        if (left.count() < 0) left = std::chrono::milliseconds::zero();
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            // The cap keeps the value within int; a longer timeout is served by going round the
            // loop again.
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) < 0 &&
                errno == EINTR) {
                continue;
            }
        } else {
            // No process descriptors here: look again shortly.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
        code = reaped();
        // The time is tested after reaping, so a child that ends right at the deadline still
        // yields its code.
        if (code || left.count() == 0) break;
    }
    if (fd >= 0) ::close(fd);
    return code;
}

}  // namespace vt::process
