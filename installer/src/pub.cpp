/*
 * Supplies the working steps of an installer: unpacking embedded resources, probing for processes
 * and runtimes, and updating the product's registry keys while clearing an old product folder.
 * Resources live in one mutex-guarded table, so RegisterResources has to run before
 * ExtractResourceToFile can find anything. UpdateInstallRegistry reads a folder location from the
 * registry and deletes it only after IsOldProductFolder accepts the path; DeleteFolderTree makes
 * no such check itself. Extraction hands its error text to the caller, while registry trouble goes
 * to standard error and the remaining steps still run.
 */
#include "installer/pub.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Registry.h"

namespace vt::installer {

namespace fs = std::filesystem;

namespace {

std::mutex resourceMutex;
// The table is a function-local static, built on first use, so it is ready even if another file's
// static initialiser registers resources. Callers hold resourceMutex while they use the reference.
std::vector<Resource>& resourceTable() {
    static std::vector<Resource> table;
    return table;
}

// Folds ASCII letters only, independent of the locale; bytes outside A-Z must match exactly.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string trimmed(std::string_view text) {
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        // A signal can interrupt a write before any byte is taken, so that case retries. A short
        // write is not an error: the pointer and size move on and the loop sends the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Empties the folder open at `folder`; entries are looked at without following links, and a
// sub-folder is entered only through a descriptor opened without following one.
void removeContents(int folder) {
    // closedir also closes the descriptor given to fdopendir. Working on a duplicate keeps
    // `folder` open for the fstatat and unlinkat calls below, and leaves closing it to the caller.
    int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    // Names are collected before anything is removed, because deleting entries during a readdir
    // scan can make it unpredictable which ones are still returned.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        struct stat st {};
        // An entry that cannot be examined is skipped, so one failure does not stop the others
        // from being removed.
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int child =
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                removeContents(child);
                ::close(child);
            }
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

bool isFolderNoLink(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Purely textual, so both paths should be normalised first. A path counts as within itself: the
// relative path is then ".". For /home/a against /home/a/OvrinFit it is "..", which gives false.
bool within(const fs::path& inner, const fs::path& outer) {
    fs::path relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != "..";
}

// Gathers both the HOME variable and the account's passwd entry, since the two can differ and
// either one must be protected from deletion.
std::vector<fs::path> homeFolders() {
    std::vector<fs::path> homes;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        homes.emplace_back(home);
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        homes.emplace_back(user->pw_dir);
    }
    return homes;
}

// Removes the folder a registry value names, when it is an old product folder.
void deleteOldProductFolder(const std::string& location) {
    fs::path folder = paths::fromDesktop(trimmed(location));
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link still counts as present and is
    // reported as kept below, while a missing folder returns quietly.
    if (folder.empty() || !fs::exists(fs::symlink_status(folder, ec))) return;
    if (!IsOldProductFolder(folder)) {
        ReportProblem("kept " + folder.string() + ": not an installed product folder");
        return;
    }
    DeleteFolderTree(folder);
}

}  // namespace

void RegisterResources(std::vector<Resource> resources) {
    std::lock_guard lock(resourceMutex);
    // Replaces the whole table; resources registered earlier are dropped, not merged.
    resourceTable() = std::move(resources);
}

void ReportProblem(const std::string& text) {
    std::cerr << "VTInstaller: " << text << std::endl;
}

bool IsProcessRunning(std::string_view exeName) {
    return !process::findByName(exeName).empty();
}

bool ExtractResourceToFile(std::string_view type, std::string_view name, const fs::path& file,
                           std::string& error) {
    std::span<const unsigned char> data;
    bool found = false;
    {
        std::lock_guard lock(resourceMutex);
        for (const auto& resource : resourceTable()) {
            if (sameText(resource.type, type) && sameText(resource.name, name)) {
                // Only a view is taken, and it is read after the lock is released, so the bytes
                // must outlive the write below. The scan does not stop at a match, so the last of
                // several equal entries wins.
                data = resource.data;
                found = true;
            }
        }
    }
    if (!found) {
        error = "the program carries no resource " + std::string(name);
        return false;
    }
    // O_EXCL refuses a file that already exists, which also means the unlink on failure can only
    // hit a file this call created.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        error = "cannot create " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    // The umask may have stripped bits from the mode given to open, so it is set again explicitly.
    bool ok = ::fchmod(fd, 0700) == 0 && writeAll(fd, data.data(), data.size());
    // Saved at once because close may overwrite errno before the message is built.
    int writeErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        writeErrno = errno;
    }
    if (!ok) {
        error = "cannot write " + file.string() + ": " + std::strerror(writeErrno);
        ::unlink(file.c_str());
    }
    return ok;
}

bool DeleteFolderTree(const fs::path& folder) {
    // A link as the last path component makes this open fail, so the link's target is left
    // untouched.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return true;
    removeContents(fd);
    ::close(fd);
    ::rmdir(folder.c_str());
    return true;
}

bool IsOldProductFolder(const fs::path& folder) {
    if (!folder.is_absolute()) return false;
    // ".." after a link leads elsewhere than it reads: such a path names no folder we remove.
    for (const auto& part : folder) {
        if (part == "..") return false;
    }
    fs::path normal = folder.lexically_normal();
    // A trailing slash leaves an empty filename: "/opt/OvrinFit/" becomes "/opt/OvrinFit" so the
    // name test below sees the last folder.
    if (!normal.has_filename()) normal = normal.parent_path();
    if (!sameText(normal.filename().string(), "OvrinFit")) return false;
    for (const auto& home : homeFolders()) {
        // Refuses a folder that is a home folder or contains one; a product folder inside a home
        // folder passes.
        if (within(home.lexically_normal(), normal)) return false;
    }
    std::error_code ec;
    // The name alone is not enough: the folder and its "native" sub-folder must be real
    // directories and the program a regular file, none of them links.
    return isFolderNoLink(normal) && isFolderNoLink(normal / "native") &&
           fs::symlink_status(normal / "native" / "VeltaroFit", ec).type() ==
               fs::file_type::regular;
}

bool IsWin64() {
    utsname name{};
    if (::uname(&name) != 0) return false;
    std::string_view machine = name.machine;
    return machine == "x86_64" || machine == "ia64";
}

bool IsAdobeAirInstalled() {
    const char* programFiles = std::getenv("PROGRAMFILES");
    if (programFiles == nullptr || *programFiles == '\0') return false;
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return fs::is_directory(
        paths::fromDesktop(programFiles) / "Common Files" / "Adobe AIR" / "Versions", ec);
}

bool IsDotNet4Installed() {
    std::error_code ec;
    return fs::is_regular_file(
        paths::windowsFolder() / "Microsoft.NET" / "Framework" / "v4.0.30319" / "RegAsm.exe", ec);
}

void UpdateInstallRegistry() {
    Registry registry;
    const std::string software = "HKEY_LOCAL_MACHINE\\SOFTWARE";
    const std::string veltaro = software + "\\Veltaro";
    const std::string product = veltaro + "\\OvrinFit";
    // A key that cannot be opened is skipped; the store says why on standard error.
    auto attempt = [](auto&& action) {
        // Each step is caught separately, so a failure in one is reported and the next still runs.
        // Later steps therefore check again that their parent key exists.
        try {
            action();
        } catch (const std::exception& e) {
            ReportProblem(e.what());
        }
    };
    auto hasSubKey = [&](const std::string& key, std::string_view name) {
        for (const auto& sub : registry.subKeys(key)) {
            if (sameText(sub, name)) return true;
        }
        return false;
    };
    // The desktop always has HKLM\SOFTWARE; this store only once it was created.
    attempt([&] {
        if (!registry.keyExists(software)) registry.createKey(software);
    });
    attempt([&] {
        // The name is compared without regard to case, so a key already stored as "VELTARO" is not
        // created a second time.
        if (registry.keyExists(software) && !hasSubKey(software, "Veltaro")) {
            registry.createKey(veltaro);
        }
    });
    attempt([&] {
        if (registry.keyExists(veltaro) && !hasSubKey(veltaro, "OvrinFit")) {
            registry.createKey(product);
        }
    });
    // Declared outside the step so that a location already read survives an exception thrown later
    // in it.
    std::string location;
    attempt([&] {
        if (!registry.keyExists(product)) return;
        registry.writeString(product, "Version", "1.1.9");
        if (hasSubKey(product, "Location")) {
            location = registry.readString(product, "Location").value_or("");
        }
        if (hasSubKey(product, "Daemon")) {
            std::string daemon = registry.readString(product, "Daemon").value_or("");
            std::error_code ec;
            if (!location.empty() && !daemon.empty() &&
                !fs::exists(paths::fromDesktop(daemon), ec)) {
                deleteOldProductFolder(location);
            }
        }
    });
    // If the step above already removed the folder, the existence check in deleteOldProductFolder
    // makes this call return without a message.
    if (!trimmed(location).empty()) deleteOldProductFolder(location);
}

}  // namespace vt::installer
