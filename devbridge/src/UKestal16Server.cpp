/*
 * Turns the COM-style interface of the server library into C++ calls: a failed HRESULT becomes an
 * EOleException, a 16-bit answer becomes the return value, and an object comes back as a counted
 * reference. The two wrapper classes open the library and create their server object at the first
 * call that needs it, then keep both. The folder should therefore be set before that first call.
 * The dictionary and collection helpers work on references the wrappers hand out and throw if one
 * is empty.
 */
#include "UKestal16Server.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/DynLib.h"
#include "platform/Paths.h"

namespace devbridge::kestal16 {

using namespace Kestal16_TLB;

namespace {

// Guards only serverFolder. ServerLibraryHandle copies the folder under it and lets go before
// taking its own mutex, so the two are not held together.
std::mutex folderMutex;
std::filesystem::path serverFolder;

// A missing library, a missing creation function and a failed creation of the main object all end
// here, so callers see one error for a server that can't be started.
[[noreturn]] void notRegistered() {
    throw EOleException(REGDB_E_CLASSNOTREG, "Class not registered");
}

// The opened server library. Every wrapper holds it, so the library stays loaded while any of
// its objects can still be released, also while this library itself is being unloaded.
std::shared_ptr<vt::DynLib> ServerLibraryHandle() {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<vt::DynLib>> opened;
    std::filesystem::path folder;
    {
        std::lock_guard lock(folderMutex);
        folder = serverFolder;
    }
    if (folder.empty())
        folder = vt::paths::moduleFolder(reinterpret_cast<const void*>(&notRegistered));
    // Held through search, opening and insertion, so two threads asking for the same folder at
    // once can't both open the library.
    std::lock_guard lock(mutex);
    auto it = opened.find(folder);
    if (it == opened.end()) {
        auto lib = std::make_shared<vt::DynLib>(vt::DynLib::open(ServerLibrary, folder));
        // Thrown before the map changes, so a failed opening isn't remembered and the next call
        // tries again.
        if (!*lib) notRegistered();
        it = opened.emplace(folder, std::move(lib)).first;
    }
    return it->second;
}

// Fn has to be the exact type of the exported function, since a lookup by name can't check it.
template <class Fn>
Fn Creator(const vt::DynLib& library, const char* name) {
    auto fn = library.get<Fn>(name);
    if (fn == nullptr) notRegistered();
    return fn;
}

// Makes the use of an empty reference an exception instead of a null dereference. The result
// doesn't keep the object alive, so ref has to outlive it.
template <class T>
T& Must(const vt::ComRef<T>& ref) {
    if (!ref) throw EOleException(E_POINTER, "Access to an empty server reference");
    return *ref.get();
}

// Calls an operation that answers a 16-bit code through its last argument.
template <class Obj, class... Params, class... Args>
std::int16_t CodeOf(Obj& object, HRESULT (Obj::*operation)(Params...), Args&&... args) {
    // Two kinds of result are kept apart: a failed HRESULT throws, while the server's own code is
    // only returned, so the caller has to check it. The code starts at 0, which is the answer if a
    // successful call doesn't set it.
    std::int16_t code = 0;
    OleCheck((object.*operation)(std::forward<Args>(args)..., &code), &object);
    return code;
}

// Calls an operation that hands out an object through its last argument.
template <class T, class Obj, class... Params, class... Args>
vt::ComRef<T> RefOf(Obj& object, HRESULT (Obj::*operation)(Params...), Args&&... args) {
    // A call that succeeds but hands out nothing yields an empty reference without an exception;
    // the helpers below refuse it through Must when it is used.
    vt::ComRef<T> result;
    OleCheck((object.*operation)(std::forward<Args>(args)..., result.put()), &object);
    return result;
}

}  // namespace

// Throws only for a failure status, with the description of the object that was called. Without a
// source, or with a null or empty description, a general text is used.
void OleCheck(HRESULT status, Kestal16_TLB::IUnknown* source) {
    if (!Failed(status)) return;
    std::string text =
        source != nullptr
            ? WideToUtf8(source->ErrorDescription() != nullptr ? source->ErrorDescription() : u"")
            : std::string();
    if (text.empty()) text = "Server call failed";
    throw EOleException(status, text);
}

// Affects wrappers that haven't fetched their library yet; one that has keeps it in library_ and
// stays with the earlier folder.
void SetServerFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(folderMutex);
    serverFolder = folder;
}

// A failed call throws instead of returning the initial 0, and CopyEntries relies on that to pass
// over entries it can't read.
std::int32_t GetValue(const ParamsDictionary& dictionary, const std::string& name) {
    std::int32_t value = 0;
    const std::u16string key = AsciiToWide(name);
    OleCheck(Must(dictionary).GetValue(key.c_str(), &value), dictionary.get());
    return value;
}

void SetValue(const ParamsDictionary& dictionary, const std::string& name, std::int32_t value) {
    const std::u16string key = AsciiToWide(name);
    OleCheck(Must(dictionary).SetValue(key.c_str(), value), dictionary.get());
}

ParamsDictionary GetProgram(const ProgramsDictionary& programs, std::int32_t index) {
    return RefOf<_ParamsDictionary>(Must(programs), &_ProgramsDictionary::GetProgram, index);
}

std::int32_t Count(const SingleCollection& collection) {
    std::int32_t count = 0;
    OleCheck(Must(collection).Count(&count), collection.get());
    return count;
}

float Item(const SingleCollection& collection, std::int32_t index) {
    float value = 0;
    OleCheck(Must(collection).Item(index, &value), collection.get());
    return value;
}

void Add(const SingleCollection& collection, float value) {
    OleCheck(Must(collection).Add(value), collection.get());
}

void Clear(const SingleCollection& collection) {
    OleCheck(Must(collection).Clear(), collection.get());
}

// ---- TG_Kestal16

_G_Kestal16& TG_Kestal16::Server() {
    if (!server_) {
        if (!library_) library_ = ServerLibraryHandle();
        auto create = Creator<CreateG_Kestal16Fn>(*library_, CreateG_Kestal16Name);
        vt::ComRef<_G_Kestal16> created;
        // A creation that reports success but leaves no object counts as failed. server_ is set
        // only after this check, so a failed try leaves it empty and the next call starts again.
        if (Failed(create(created.put())) || !created) notRegistered();
        server_ = std::move(created);
    }
    return *server_.get();
}

std::int16_t TG_Kestal16::Connected() {
    return CodeOf(Server(), &_G_Kestal16::Connected);
}
std::int16_t TG_Kestal16::SetInterfaceType(std::int16_t type) {
    return CodeOf(Server(), &_G_Kestal16::SetInterfaceType, type);
}
std::int16_t TG_Kestal16::SetPlatformId(std::int16_t id) {
    return CodeOf(Server(), &_G_Kestal16::SetPlatformId, id);
}
std::int16_t TG_Kestal16::GetPlatformId() {
    return CodeOf(Server(), &_G_Kestal16::GetPlatformId);
}
ParamsDictionary TG_Kestal16::GetDetectData() {
    return RefOf<_ParamsDictionary>(Server(), &_G_Kestal16::GetDetectData);
}
std::int16_t TG_Kestal16::Detect() {
    return CodeOf(Server(), &_G_Kestal16::Detect);
}
std::int16_t TG_Kestal16::Read() {
    return CodeOf(Server(), &_G_Kestal16::Read);
}
std::int16_t TG_Kestal16::Load() {
    return CodeOf(Server(), &_G_Kestal16::Load);
}
std::int16_t TG_Kestal16::Lock() {
    return CodeOf(Server(), &_G_Kestal16::Lock);
}
// Only the raw pointer is passed, and the wrapper keeps no reference of its own. An empty config
// goes on as null, unlike in the helpers above, which throw.
std::int16_t TG_Kestal16::SetConfig(const ParamsDictionary& config) {
    return CodeOf(Server(), &_G_Kestal16::SetConfig, config.get());
}
ParamsDictionary TG_Kestal16::GetConfig() {
    return RefOf<_ParamsDictionary>(Server(), &_G_Kestal16::GetConfig);
}
std::int16_t TG_Kestal16::SetParams(const ProgramsDictionary& params) {
    return CodeOf(Server(), &_G_Kestal16::SetParams, params.get());
}
ProgramsDictionary TG_Kestal16::GetParams() {
    return RefOf<_ProgramsDictionary>(Server(), &_G_Kestal16::GetParams);
}
std::int16_t TG_Kestal16::AudioOn(std::int16_t program) {
    return CodeOf(Server(), &_G_Kestal16::AudioOn, program);
}
std::int16_t TG_Kestal16::Mute() {
    return CodeOf(Server(), &_G_Kestal16::Mute);
}
std::int16_t TG_Kestal16::TestTone(std::int16_t tone) {
    return CodeOf(Server(), &_G_Kestal16::TestTone, tone);
}
std::int16_t TG_Kestal16::SetMicResponse(const std::u16string& values) {
    return CodeOf(Server(), &_G_Kestal16::SetMicResponse, values.c_str());
}
std::int16_t TG_Kestal16::SetRecResponse(const std::u16string& values) {
    return CodeOf(Server(), &_G_Kestal16::SetRecResponse, values.c_str());
}
std::int16_t TG_Kestal16::SetActiveProgram(std::int16_t program) {
    return CodeOf(Server(), &_G_Kestal16::SetActiveProgram, program);
}
std::int16_t TG_Kestal16::GetActiveProgram() {
    return CodeOf(Server(), &_G_Kestal16::GetActiveProgram);
}
std::int16_t TG_Kestal16::SetRLChannel(std::int16_t side) {
    return CodeOf(Server(), &_G_Kestal16::SetRLChannel, side);
}
std::int16_t TG_Kestal16::Close() {
    return CodeOf(Server(), &_G_Kestal16::Close);
}
SingleCollection TG_Kestal16::GetFRArray(std::int16_t level) {
    return RefOf<_SingleCollection>(Server(), &_G_Kestal16::GetFRArray, level);
}
std::int16_t TG_Kestal16::AutoFit(std::int16_t platform, std::int16_t reserved,
                                  _TargetKestal16* target) {
    return CodeOf(Server(), &_G_Kestal16::AutoFit, platform, reserved, target);
}
std::int16_t TG_Kestal16::SetMDA(const ParamsDictionary& mda, std::int16_t reserved) {
    return CodeOf(Server(), &_G_Kestal16::SetMDA, mda.get(), reserved);
}
ParamsDictionary TG_Kestal16::GetMDA(std::int16_t reserved) {
    return RefOf<_ParamsDictionary>(Server(), &_G_Kestal16::GetMDA, reserved);
}
vt::ComRef<Kestal16_TLB::IUnknown> TG_Kestal16::GetDataLog() {
    return RefOf<Kestal16_TLB::IUnknown>(Server(), &_G_Kestal16::GetDataLog);
}
std::int16_t TG_Kestal16::SetValidationMode(std::int16_t mode) {
    return CodeOf(Server(), &_G_Kestal16::SetValidationMode, mode);
}
std::int16_t TG_Kestal16::PlayTone(std::int32_t a, std::int32_t b, std::int16_t c) {
    return CodeOf(Server(), &_G_Kestal16::PlayTone, a, b, c);
}

// ---- TTargetKestal16

_TargetKestal16& TTargetKestal16::Target() {
    if (!target_) {
        if (!library_) library_ = ServerLibraryHandle();
        auto create = Creator<CreateTargetKestal16Fn>(*library_, CreateTargetKestal16Name);
        vt::ComRef<_TargetKestal16> created;
        // Unlike the main object, the target keeps the server's own status in the exception;
        // E_FAIL is used only when creation reported success without an object.
        if (HRESULT hr = create(created.put()); Failed(hr) || !created)
            throw EOleException(Failed(hr) ? hr : E_FAIL, "The target object could not be created");
        target_ = std::move(created);
    }
    return *target_.get();
}

SingleCollection TTargetKestal16::GainTargets1() {
    return RefOf<_SingleCollection>(Target(), &_TargetKestal16::GainTargets1);
}
SingleCollection TTargetKestal16::GainTargets2() {
    return RefOf<_SingleCollection>(Target(), &_TargetKestal16::GainTargets2);
}
SingleCollection TTargetKestal16::GainTargets3() {
    return RefOf<_SingleCollection>(Target(), &_TargetKestal16::GainTargets3);
}
void TTargetKestal16::OptionA(std::int16_t value) {
    OleCheck(Target().OptionA(value), target_.get());
}
void TTargetKestal16::OptionB(std::int16_t value) {
    OleCheck(Target().OptionB(value), target_.get());
}
void TTargetKestal16::OptionC(std::int16_t value) {
    OleCheck(Target().OptionC(value), target_.get());
}
void TTargetKestal16::OptionD(std::int16_t value) {
    OleCheck(Target().OptionD(value), target_.get());
}
void TTargetKestal16::OptionE(std::int16_t value) {
    OleCheck(Target().OptionE(value), target_.get());
}
void TTargetKestal16::OptionF(std::int16_t value) {
    OleCheck(Target().OptionF(value), target_.get());
}
// Hands out the held pointer without creating the object, so it is null until another method has
// gone through Target(). The wrapper still owns the object and must outlive the pointer's use.
_TargetKestal16* TTargetKestal16::DefaultInterface() {
    return target_.get();
}

}  // namespace devbridge::kestal16
