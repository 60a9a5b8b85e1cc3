#pragma once
// Routines the installer's steps use.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::installer {

// One resource the program carries, found by type and name.
struct Resource {
    std::string type;
    std::string name;
    std::span<const unsigned char> data;
};

// The resources ExtractResourceToFile finds; the program's shell registers what it embeds.
void RegisterResources(std::vector<Resource> resources);

// A process whose program name equals `exeName` ("X.exe" names map to "X") runs, ignoring case.
bool IsProcessRunning(std::string_view exeName);

// Writes the resource to a file that must not exist yet (created exclusively, never through
// a link, mode 0700). False, with `error` set, when there is no such resource or the file cannot
// be written; nothing is left behind then.
bool ExtractResourceToFile(std::string_view type, std::string_view name,
                           const std::filesystem::path& file, std::string& error);

// Deletes the folder with everything in it, removing links as links and never following one;
// a folder that is itself a link is not touched. Single failures are skipped; answers true.
bool DeleteFolderTree(const std::filesystem::path& folder);

// A folder a registry value may name for deletion: an installed product folder "OvrinFit"
// holding "native/VeltaroFit", not a link, and not the root or a home folder.
bool IsOldProductFolder(const std::filesystem::path& folder);

bool IsWin64();
void UpdateInstallRegistry();
bool IsAdobeAirInstalled();
bool IsDotNet4Installed();

// The desktop showed no message; here what went wrong goes to standard error.
void ReportProblem(const std::string& text);

}  // namespace vt::installer
