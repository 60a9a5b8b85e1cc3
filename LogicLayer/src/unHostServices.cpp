#include "logiclayer/unHostServices.h"

#include <sys/utsname.h>

#include <cstring>
#include <vector>

#include "logiclayer/Startup.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unPublicLibrary.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Registry.h"

using vt::logic::Json;

namespace {

const Json& FirstItem(const Json& request) {
    static const Json empty = Json::object();
    const Json& params = request.at("params");
    return params.empty() ? empty : params.at(0);
}

Json ObjectReply(Json result) {
    return Json{{"result", std::move(result)}};
}

std::filesystem::path UpdaterProgram() {
    return ExeFolder / vt::process::programName("VTUpdate.exe");
}

bool StartUpdater(const std::vector<std::string>& args) {
    if (!std::filesystem::exists(UpdaterProgram())) return false;
    auto started = vt::process::spawn(UpdaterProgram(), args, ExeFolder);
    if (!started.ok()) WriteLog(" VTUpdate: " + started.error);
    return true;  // a start failure is not reported, only a missing updater
}

}  // namespace

namespace vt::logic {

bool IsContainedRelativeName(std::string_view name) {
    if (name.empty()) return true;
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::filesystem::path KeyboardProgram() {
    vt::IniFile settings(ExeFolder / "Veltaro.dat");
    std::string program = settings.readString("System", "Keyboard", DefaultKeyboardProgram);
    return program.empty() ? std::filesystem::path(DefaultKeyboardProgram)
                           : vt::paths::fromDesktop(program);
}

ActionHandler LocalOnly(std::string action, ActionHandler handler, bool reply) {
    return [action = std::move(action), handler = std::move(handler),
            reply](Json& request) -> std::optional<Json> {
        if (!CurrentFromPeer) return handler(request);
        WriteLog(" " + action + " refused: the remote peer may not run host actions");
        if (!reply) return std::nullopt;
        return ObjectReply({{"success", false}});
    };
}

void RegisterHostActions(ActionTable& table) {
    table.add("copyfile", LocalOnly("copyfile", DoCopyfile, true));
    table.add("showkeyboard", LocalOnly("showkeyboard", DoShowkeyboard, true));
    table.add("hidekeyboard", LocalOnly("hidekeyboard", DoHidekeyboard, true));
    table.add("getSysInfo", LocalOnly("getSysInfo", DoGetSysInfo, true));
    table.add("update", LocalOnly("update", DoUpdate, true));
    table.add("executefile", LocalOnly("executefile", DoExecutefile, false));
}

}  // namespace vt::logic

bool IsWin64() {
    utsname name{};
    if (uname(&name) != 0) return false;
    return std::strcmp(name.machine, "x86_64") == 0 || std::strcmp(name.machine, "ia64") == 0;
}

std::optional<Json> DoExecutefile(Json&) {
    // "filepath" and "param" are accepted and not used: only the one helper program is started.
    auto started = vt::process::spawn(vt::process::programName("Zantry.exe"), {"127.0.0.1"});
    if (!started.ok()) WriteLog(" Zantry: " + started.error);
    return std::nullopt;
}

Json DoGetSysInfo(Json&) {
    return ObjectReply({{"success", true}, {"sysbit", IsWin64() ? 64 : 32}});
}

Json DoUpdate(Json& request) {
    const Json& item = FirstItem(request);
    std::int32_t mode = 0;
    std::optional<std::string> name;
    try {
        mode = vt::logic::JsonInt(item.at("mode"));
        name = item.at("name").get<std::string>();
    } catch (const std::exception&) {
        mode = 0;
    }
    if (name) {
        // The name lands in the registry for the updater and in the updater's arguments.
        if (!vt::logic::IsContainedRelativeName(*name) || name->find('"') != std::string::npos) {
            return ObjectReply({{"success", false}});
        }
        FrontEndProgram = *name;
    }

    try {
        vt::Registry registry;
        const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltaro\\" + ProductKeyName;
        if (registry.keyExists(key)) {
            registry.writeString(key, "ProgName",
                                 (InstallRoot / vt::paths::fromDesktop(FrontEndProgram)).string());
        }
    } catch (const std::exception& e) {
        WriteLog(std::string(" ") + e.what());
    }

    Json result = Json::object();
    try {
        if (mode != 0) {
            result["mode"] = 2;
            result["success"] = StartUpdater({"u", FrontEndProgram, "name"});
        } else {
            const int upgrade =
                vt::IniFile(ExeFolder / "Veltaro.dat").readInteger("System", "Upgrade", 0);
            result["mode"] = upgrade;
            result["success"] = upgrade != 0 || StartUpdater({"d"});
        }
    } catch (const std::exception& e) {
        WriteLog(std::string(" ") + e.what());
        result["success"] = false;
    }
    return ObjectReply(std::move(result));
}

Json DoCopyfile(Json& request) {
    const Json& item = FirstItem(request);
    const std::string codePage = vt::codepage::systemCodePage();
    const std::string from = Utf8ToCodePage(item.at("fromfile").get<std::string>(), codePage);
    const std::string to = Utf8ToCodePage(item.at("tofile").get<std::string>(), codePage);
    if (!vt::logic::IsContainedRelativeName(to)) return ObjectReply({{"success", false}});
    // The target's folder, resolved, must lie in the install root, and the target must not be a
    // link: a link, dangling or not, could lead the copy out of it. Each call keeps its own
    // error: a later success would clear an earlier failure, and an empty root contains every path.
    const std::filesystem::path target = InstallRoot / vt::paths::fromDesktop(to);
    const std::filesystem::path name = target.filename();
    std::error_code rootError, folderError, ignored;
    const auto root = std::filesystem::canonical(InstallRoot, rootError);
    const auto folder = std::filesystem::canonical(target.parent_path(), folderError);
    auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
    if (rootError || folderError || root.empty() || rootEnd != root.end() || name.empty() ||
        name == "." || name == ".." || std::filesystem::is_symlink(folder / name, ignored))
        return ObjectReply({{"success", false}});
    return ObjectReply(
        {{"success", CopyFileByStream(vt::paths::fromDesktop(from), folder / name)}});
}

// "tabType" 1 asked for a click into the desktop keyboard's own window; the keyboard program
// configured here takes input as it starts.
Json DoShowkeyboard(Json&) {
    const std::filesystem::path program = vt::logic::KeyboardProgram();
    if (!std::filesystem::exists(program)) return ObjectReply({{"success", false}});
    auto started = vt::process::spawn(program, {});
    if (!started.ok()) WriteLog(" keyboard: " + started.error);
    return ObjectReply({{"success", true}});
}

Json DoHidekeyboard(Json&) {
    KillProcessByName(vt::logic::KeyboardProgram().filename().string());
    return ObjectReply({{"success", true}});
}
