#pragma once
// The facade's binding to the outside Halvik library: the Core2 wrapper and the rule that a
// failed status of a library call is raised as an error with the library's text.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "halvik/HalvikCore.h"
#include "platform/DynLib.h"

namespace halvik {

using namespace HalvikCore_TLB;

// A library call that failed, with its status and description.
class EOleException : public std::runtime_error {
public:
    EOleException(HRESULT code, const std::string& message)
        : std::runtime_error(message), ErrorCode(code) {}
    HRESULT ErrorCode;
};

// Raises a failed status; `source` is the object whose operation failed.
void OleCheck(HRESULT status, IObject* source);

// Calls an operation that hands its value out through its last argument; raises on failure
// and on an empty object.
template <class R, class Obj, class Base, class... Params, class... Args>
R Get(const Ref<Obj>& object, HRESULT (Base::*operation)(Params...), Args&&... args) {
    if (!object) throw EOleException(E_POINTER, "Access to an empty library reference");
    R result{};
    Base* target = object.get();
    OleCheck((target->*operation)(std::forward<Args>(args)..., &result), target);
    return result;
}

// Calls an operation without a value; raises on failure and on an empty object.
template <class Obj, class Base, class... Params, class... Args>
void Call(const Ref<Obj>& object, HRESULT (Base::*operation)(Params...), Args&&... args) {
    if (!object) throw EOleException(E_POINTER, "Access to an empty library reference");
    Base* target = object.get();
    OleCheck((target->*operation)(std::forward<Args>(args)...), target);
}

// Folder holding the library; by default the folder of this module (the product folder). An
// empty path restores the default.
void SetCoreFolder(const std::filesystem::path& folder);

// Wrapper of coclass Core2: connects on first use; "Class not registered" when the library or
// its creation function is missing.
class TCore2 {
public:
    Ref<ICollection<IProgrammerEntry>> Programmers();
    Ref<ICollection<ICatalogEntry>> Catalog();

private:
    const Ref<ICore>& Core();
    std::shared_ptr<vt::DynLib> library_;  // outlives core_
    Ref<ICore> core_;
};

}  // namespace halvik
