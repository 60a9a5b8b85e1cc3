/*
 * Keeps registry keys and values in one JSON file per hive. A public call splits its key with
 * parseKey into a hive and the names below it, then loads that whole hive afresh, so nothing is
 * cached between calls. Reads search the loaded copy through RegistryStore::find. Changes go
 * through modify, which takes the hive's lock file before loading, lets a callback edit the copy,
 * and replaces the file only if the callback returns true.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "FileStore.h"
#include "platform/BoundedJson.h"
#include "platform/CodePage.h"

namespace vt {

namespace {

using Json = nlohmann::ordered_json;
using filestore::equalsNoCase;

// Each hive is one JSON file of nested keys: {"keys": {name: key...}, "values": {name: value}}.
// Names keep the spelling they were created with; lookups ignore case.
struct KeyPath {
    std::string hive;
    std::vector<std::string> parts;
};

// Splits at backslashes and drops empty parts, so "HKCU\Software\\App\" gives the hive
// HKEY_CURRENT_USER and the parts Software and App. Short and long hive names lead to the same
// file. A key that starts with no known hive raises RegistryError.
KeyPath parseKey(std::string_view key) {
    static const std::pair<const char*, const char*> hives[] = {{"HKLM", "HKEY_LOCAL_MACHINE"},
                                                                {"HKCU", "HKEY_CURRENT_USER"},
                                                                {"HKCR", "HKEY_CLASSES_ROOT"},
                                                                {"HKU", "HKEY_USERS"},
                                                                {"HKCC", "HKEY_CURRENT_CONFIG"}};
    KeyPath path;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) path.parts.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    if (!path.parts.empty()) {
        for (const auto& [shortName, longName] : hives) {
            if (equalsNoCase(path.parts.front(), shortName) ||
                equalsNoCase(path.parts.front(), longName)) {
                path.hive = longName;
            }
        }
    }
    if (path.hive.empty()) {
        throw RegistryError("registry key \"" + std::string(key) + "\" names no known hive");
    }
    // The hive name has picked the file, so only the names below it stay. For "HKCU" alone the
    // list is empty, which means the root of the hive.
    path.parts.erase(path.parts.begin());
    return path;
}

// Scans for the first name that matches without regard to case. The pointer leads into the object,
// and ordered_json keeps its members in a vector, so adding or erasing a member there can
// invalidate it.
Json* member(Json& object, std::string_view name) {
    for (auto& [k, v] : object.items()) {
        if (equalsNoCase(k, name)) return &v;
    }
    return nullptr;
}

// The "keys" or "values" member of a key as the store writes it: spelt exactly, and an object
// (validation allows nothing else). Only the names below them ignore letter case.
Json* section(Json& node, const char* which) {
    auto it = node.find(which);
    return it != node.end() && it->is_object() ? &*it : nullptr;
}

// Gives the stored spelling, which erase and operator[] need because they match exactly. An empty
// result means no match or a member whose name is empty; deleteValue tells the two apart.
std::string memberName(const Json& object, std::string_view name) {
    for (const auto& [k, v] : object.items()) {
        if (equalsNoCase(k, name)) return k;
    }
    return {};
}

// Checks the whole tree, descending into each subkey, and builds the key path for the message on
// the way. Both "keys" and "values" may be absent. It throws std::runtime_error, which load turns
// into a RegistryError.
void validate(const Json& node, const std::string& where) {
    if (!node.is_object()) throw std::runtime_error(where + " is not a key");
    if (auto it = node.find("keys"); it != node.end()) {
        if (!it->is_object()) throw std::runtime_error(where + " has bad subkeys");
        for (const auto& [name, child] : it->items()) validate(child, where + "\\" + name);
    }
    if (auto it = node.find("values"); it != node.end()) {
        if (!it->is_object()) throw std::runtime_error(where + " has bad values");
        for (const auto& [name, value] : it->items()) {
            // Strings and integers are the only types the write methods produce. One value of
            // another type, such as 1.5 or true, makes load reject the whole hive.
            if (!value.is_string() && !value.is_number_integer()) {
                throw std::runtime_error(where + " value " + name + " has a bad type");
            }
        }
    }
}

// The JSON library's dump throws on invalid UTF-8, and not as a std::runtime_error, so modify
// would not turn it into a RegistryError. Text is therefore checked before it enters the tree.
void checkText(std::string_view text) {
    if (!codepage::isValidUtf8(text)) throw RegistryError("registry text is not valid UTF-8");
}

struct RegistryStore {
    // Loads a hive; a missing file is an empty hive, anything unreadable raises.
    static Json load(const std::filesystem::path& file) {
        auto read = filestore::readWholeFile(file);
        if (read.status == filestore::ReadStatus::missing) return Json::object();
        if (read.status == filestore::ReadStatus::unreadable) {
            throw RegistryError("cannot read registry store " + file.string() + ": " + read.error);
        }
        // A damaged file raises here, before modify reaches its write, so it is not overwritten
        // with an empty hive.
        try {
            auto parsed = vt::json::parseBounded<Json>(read.content);
            if (!parsed) throw RegistryError("not JSON, or nested too deep");
            Json root = std::move(*parsed);
            validate(root, "root");
            return root;
        } catch (const std::exception& e) {
            throw RegistryError("registry store " + file.string() + " is corrupt (" + e.what() +
                                "); left as it is");
        }
    }

    // Follows the parts down from the root and gives null at the first one missing. With no parts
    // it returns the root itself.
    static Json* find(Json& root, const std::vector<std::string>& parts) {
        Json* node = &root;
        for (const auto& part : parts) {
            Json* keys = section(*node, "keys");
            node = keys != nullptr ? member(*keys, part) : nullptr;
            if (node == nullptr) return nullptr;
        }
        return node;
    }

    // Walks like find but adds each missing level. A level that exists under another letter case
    // is reused with its stored spelling, so "software" does not create a second key beside
    // "Software".
    static Json& create(Json& root, const std::vector<std::string>& parts) {
        Json* node = &root;
        for (const auto& part : parts) {
            Json& keys = (*node)["keys"];
            // operator[] has just added a null member if there was none; section and validate
            // accept only an object.
            if (keys.is_null()) keys = Json::object();
            Json* child = member(keys, part);
            if (child == nullptr) {
                // Only a name about to be stored needs the check; a name that matched is in the
                // tree already.
                checkText(part);
                child = &(keys[part] = Json::object());
            }
            node = child;
        }
        return *node;
    }
};

std::filesystem::path hiveFile(const std::filesystem::path& root, const KeyPath& path) {
    return root / (path.hive + ".json");
}

// Read-modify-write of a hive, one writer at a time across threads and processes.
template <class Change>
bool modify(const std::filesystem::path& root, const KeyPath& path, Change change) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::error_code ec;
    // The error is not read here, since a folder that could not be made shows up when the lock
    // file is opened.
    std::filesystem::create_directories(root, ec);
    // The lock has a file of its own, so the hive file may be missing or be replaced while the
    // lock is held.
    auto lockFile = root / ("." + path.hive + ".lock");
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw RegistryError("cannot lock registry store in " + root.string() + ": " +
                            std::strerror(errno));
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }  // closing drops the lock
    } unlock{fd};
    // flock belongs to the open file description and each call opens its own, so it also holds
    // apart two threads of this process. A wait broken by a signal is started again.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    auto file = hiveFile(root, path);
    // Loading must follow the lock. Otherwise two writers could start from the same content and
    // the later one would drop the earlier one's change.
    Json hive = RegistryStore::load(file);
    // False means that the callback changed nothing worth storing, so the file is not rewritten.
    if (!change(hive)) return false;
    try {
        filestore::replaceFile(file, hive.dump(1, '\t'));
    } catch (const std::runtime_error& e) {
        throw RegistryError(e.what());
    }
    return true;
}

// A missing key and a key without such members both give an empty list. Names come in stored
// order, not sorted.
std::vector<std::string> names(const Json* node, const char* which) {
    std::vector<std::string> out;
    if (node == nullptr) return out;
    if (auto it = node->find(which); it != node->end()) {
        for (const auto& [k, v] : it->items()) out.push_back(k);
    }
    return out;
}

}  // namespace

Registry::Registry() : root_(defaultRoot()) {}
Registry::Registry(std::filesystem::path root) : root_(std::move(root)) {}

// The first usable setting wins. The two standard variables count only when they hold an absolute
// path, while VELTARO_REGISTRY_ROOT is taken as given. The temporary folder, with the user id in
// the name, is the last resort.
std::filesystem::path Registry::defaultRoot() {
    if (const char* env = std::getenv("VELTARO_REGISTRY_ROOT"); env != nullptr && *env != '\0') {
        return env;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::filesystem::path(data) / "veltaro" / "registry";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "share" / "veltaro" / "registry";
    }
    return std::filesystem::temp_directory_path() / ("veltaro-" + std::to_string(getuid())) /
           "registry";
}

// A known hive on its own exists even before its file does, because a missing file loads as an
// empty root.
bool Registry::keyExists(std::string_view key) const {
    KeyPath path = parseKey(key);
    Json hive = RegistryStore::load(hiveFile(root_, path));
    return RegistryStore::find(hive, path.parts) != nullptr;
}

void Registry::createKey(std::string_view key) {
    KeyPath path = parseKey(key);
    modify(root_, path, [&](Json& hive) {
        // Looking first avoids rewriting the file when the key is there already.
        if (RegistryStore::find(hive, path.parts) != nullptr) return false;
        RegistryStore::create(hive, path.parts);
        return true;
    });
}

bool Registry::deleteKey(std::string_view key) {
    KeyPath path = parseKey(key);
    if (path.parts.empty()) return false;  // a hive itself stays
    return modify(root_, path, [&](Json& hive) {
        // An entry is erased from the object that holds it, so the search stops at the parent.
        // Subkeys and values are nested inside the entry and go with it.
        auto parentParts = path.parts;
        parentParts.pop_back();
        Json* parent = RegistryStore::find(hive, parentParts);
        Json* keys = parent != nullptr ? section(*parent, "keys") : nullptr;
        if (keys == nullptr) return false;
        std::string name = memberName(*keys, path.parts.back());
        if (name.empty()) return false;
        keys->erase(name);
        return true;
    });
}

std::vector<std::string> Registry::subKeys(std::string_view key) const {
    KeyPath path = parseKey(key);
    Json hive = RegistryStore::load(hiveFile(root_, path));
    return names(RegistryStore::find(hive, path.parts), "keys");
}

std::vector<std::string> Registry::valueNames(std::string_view key) const {
    KeyPath path = parseKey(key);
    Json hive = RegistryStore::load(hiveFile(root_, path));
    return names(RegistryStore::find(hive, path.parts), "values");
}

namespace {
// The result points into hive, so the caller must keep its loaded copy while using it.
const Json* findValue(Json& hive, const KeyPath& path, std::string_view name) {
    Json* node = RegistryStore::find(hive, path.parts);
    Json* values = node != nullptr ? section(*node, "values") : nullptr;
    return values != nullptr ? member(*values, name) : nullptr;
}
}  // namespace

// A missing key, a missing value and a value of the other type all give nullopt; an integer is not
// turned into text.
std::optional<std::string> Registry::readString(std::string_view key, std::string_view name) const {
    KeyPath path = parseKey(key);
    Json hive = RegistryStore::load(hiveFile(root_, path));
    const Json* value = findValue(hive, path, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int32_t> Registry::readInteger(std::string_view key,
                                                  std::string_view name) const {
    KeyPath path = parseKey(key);
    Json hive = RegistryStore::load(hiveFile(root_, path));
    const Json* value = findValue(hive, path, name);
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    auto number = value->get<std::int64_t>();
    // A stored 4294967295 gives nullopt here, where the bare cast would make it -1.
    if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(number);
}

namespace {
// Creates the key and its missing parents as needed, then adds or overwrites the value, whatever
// type it had before.
void writeValue(const std::filesystem::path& root, std::string_view key, std::string_view name,
                Json value) {
    checkText(name);
    KeyPath path = parseKey(key);
    modify(root, path, [&](Json& hive) {
        Json& node = RegistryStore::create(hive, path.parts);
        Json& values = node["values"];
        if (values.is_null()) values = Json::object();
        std::string existing = memberName(values, name);
        // An existing value keeps its spelling: writing "path" where "Path" is stored updates
        // "Path". Using the new spelling would leave two members that lookups cannot tell apart.
        values[existing.empty() ? std::string(name) : existing] = std::move(value);
        return true;
    });
}
}  // namespace

void Registry::writeString(std::string_view key, std::string_view name, std::string_view value) {
    // writeValue checks only the name, so the text has to be checked here.
    checkText(value);
    writeValue(root_, key, name, Json(std::string(value)));
}

void Registry::writeInteger(std::string_view key, std::string_view name, std::int32_t value) {
    writeValue(root_, key, name, Json(value));
}

bool Registry::deleteValue(std::string_view key, std::string_view name) {
    KeyPath path = parseKey(key);
    return modify(root_, path, [&](Json& hive) {
        Json* node = RegistryStore::find(hive, path.parts);
        Json* values = node != nullptr ? section(*node, "values") : nullptr;
        if (values == nullptr) return false;
        std::string existing = memberName(*values, name);
        // An empty spelling alone does not mean absent, because a value may have the empty name;
        // member settles whether it is there.
        if (existing.empty() && !member(*values, name)) return false;
        values->erase(existing);
        return true;
    });
}

}  // namespace vt
