#pragma once
#include <filesystem>
#include <string_view>

namespace vt::paths {

// Folder of the running program (from /proc/self/exe).
std::filesystem::path programFolder();
// Overrides the program folder (tests that run a library outside build/bin); empty restores.
void setProgramFolder(const std::filesystem::path& folder);

// Folder of the shared library or program that holds `addressInModule`.
std::filesystem::path moduleFolder(const void* addressInModule);

// A path written the desktop way ("sub\\file.txt") read as a path here ('\\' becomes '/').
std::filesystem::path fromDesktop(std::string_view text);

// The folder that stands for the Windows folder: VELTARO_WINDOWS_DIR, else the program folder.
std::filesystem::path windowsFolder();

// The user's runtime folder ($XDG_RUNTIME_DIR, else a private folder under the temp folder).
// Raises std::runtime_error when the private folder is not ours alone.
std::filesystem::path userRuntimeFolder();

// Makes `folder` with mode 0700 unless it exists, then checks that it is a folder (no link)
// owned by this user that no other user may enter; raises std::runtime_error otherwise.
void ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace vt::paths
