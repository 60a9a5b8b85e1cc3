/*
 * Gives tests their files and their failure conditions: a private copy of the product folder,
 * temporary folders, and guards that make writes or reads fail. The guards change the state of the
 * process or of a file in the constructor and put it back in the destructor, so they must live
 * exactly as long as the condition is needed.
 */
#include "testsupport/TestSupport.h"

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vt::test {

void linkProductFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        const fs::path target = to / name;
        if (name == "log.txt") continue;
        // A hard link shares its content with the original, so files the program writes to are
        // copied; otherwise a test would change the build folder.
        const bool written = name == "Veltaro.dat" || name == "remote.dat" || name.ends_with(".db");
        if (entry.is_directory()) {
            fs::copy(entry.path(), target, fs::copy_options::recursive);
        } else if (written) {
            fs::copy_file(entry.path(), target);
        } else {
            std::error_code linked;
            // Linking fails across file systems, for example, and a copy then takes its place.
            // That copy throws if the target already exists.
            fs::create_hard_link(entry.path(), target, linked);
            if (linked) fs::copy_file(entry.path(), target);
        }
    }
}

std::filesystem::path binDir() {
    return VT_BIN_DIR;
}
std::filesystem::path sourceDir() {
    return VT_SOURCE_DIR;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-test-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so the pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft_ = limit.rlim_cur;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the test can observe. Only the soft limit is lowered, so the
    // destructor can raise it again without privileges.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldSoft_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

UnreadableFile::UnreadableFile(std::filesystem::path path) : path_(std::move(path)) {
    if (chmod(path_.c_str(), 0200) != 0) throw std::runtime_error("chmod failed");
    // Root can read a file whatever its mode, so the file-system user id is switched too. The
    // chmod has to come first, while the process still has rights over the file; the destructor
    // goes the opposite way.
    if (geteuid() == 0) {
        setfsuid(65534);
        droppedRoot_ = true;
    }
}

UnreadableFile::~UnreadableFile() {
    if (droppedRoot_) setfsuid(0);
    chmod(path_.c_str(), 0600);
}

// Throws when the file cannot be opened, so an empty result means an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << content;
}

}  // namespace vt::test
