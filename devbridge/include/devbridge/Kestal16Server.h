#pragma once
// The outside Kestal16 server as the facade sees it. Its COM objects are abstract classes
// here: every operation answers a status and passes its value through a last out argument.
// Operations are declared in the order of the interfaces' tables; the number in each comment
// is the operation's place there (0 to 6 belong to IUnknown and IDispatch).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Abi.h"
#include "platform/ComStatus.h"

namespace Kestal16_TLB {

using vt::com::E_FAIL;
using vt::com::E_INVALIDARG;
using vt::com::E_POINTER;
using vt::com::Failed;
using vt::com::HRESULT;
using vt::com::REGDB_E_CLASSNOTREG;
using vt::com::S_OK;
constexpr HRESULT COR_E_ARGUMENTOUTOFRANGE = static_cast<HRESULT>(0x80131502u);
constexpr HRESULT COR_E_KEYNOTFOUND = static_cast<HRESULT>(0x80131577u);

// COM wide text (UTF-16, zero-terminated).
using WideText = const char16_t*;

// Wide text as UTF-8 (the server's texts stay within the basic plane), and back.
inline std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
// Entry names are ASCII.
inline std::u16string AsciiToWide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// Class and interface ids of the type library.
constexpr const char* CLASS_G_Kestal16 = "{3D47F692-DCA6-4A00-9431-57844ECC6B1E}";
constexpr const char* CLASS_TargetKestal16 = "{1514ADF6-7CB0-4561-9FBB-B75C0467149B}";
constexpr const char* IID__G_Kestal16 = "{6D43A2F6-9057-34AE-AB6B-D8E403F11DD2}";
constexpr const char* IID__TargetKestal16 = "{7F288911-0060-3ACE-B3DB-F8D2279EC5D4}";
constexpr const char* IID__ParamsDictionary = "{8B2A80A1-A111-3591-ACD4-51C9D9836E81}";
constexpr const char* IID__ProgramsDictionary = "{49EE0E8D-55EC-3918-9B8D-5109E18DCF02}";
constexpr const char* IID__SingleCollection = "{A237B026-CBEB-3E3F-B9B3-2C4B934380D6}";

// Counting and error information shared by every object of the server.
class IUnknown {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    // Description of this object's last failed operation (COM error info); valid until the
    // next operation on the object.
    virtual WideText ErrorDescription() = 0;

protected:
    ~IUnknown() = default;
};

class _ParamsDictionary : public IUnknown {
public:
    virtual HRESULT GetValue(WideText name, std::int32_t* value) = 0;  // 17
    virtual HRESULT SetValue(WideText name, std::int32_t value) = 0;   // 18

protected:
    ~_ParamsDictionary() = default;
};

class _ProgramsDictionary : public IUnknown {
public:
    virtual HRESULT GetProgram(std::int32_t index, _ParamsDictionary** program) = 0;  // 17

protected:
    ~_ProgramsDictionary() = default;
};

class _SingleCollection : public IUnknown {
public:
    virtual HRESULT Clear() = 0;                                 // 11
    virtual HRESULT Count(std::int32_t* count) = 0;              // 13
    virtual HRESULT Add(float value) = 0;                        // 15
    virtual HRESULT Item(std::int32_t index, float* value) = 0;  // 16

protected:
    ~_SingleCollection() = default;
};

class _TargetKestal16 : public IUnknown {
public:
    virtual HRESULT GainTargets1(_SingleCollection** values) = 0;  // 11
    virtual HRESULT GainTargets2(_SingleCollection** values) = 0;  // 13
    virtual HRESULT GainTargets3(_SingleCollection** values) = 0;  // 15
    virtual HRESULT GetOptionA(std::int16_t* value) = 0;           // 23
    virtual HRESULT OptionA(std::int16_t value) = 0;               // 24
    virtual HRESULT GetOptionB(std::int16_t* value) = 0;           // 25
    virtual HRESULT OptionB(std::int16_t value) = 0;               // 26
    virtual HRESULT GetOptionC(std::int16_t* value) = 0;           // 27
    virtual HRESULT OptionC(std::int16_t value) = 0;               // 28
    virtual HRESULT GetOptionD(std::int16_t* value) = 0;           // 29
    virtual HRESULT OptionD(std::int16_t value) = 0;               // 30
    virtual HRESULT GetOptionE(std::int16_t* value) = 0;           // 33
    virtual HRESULT OptionE(std::int16_t value) = 0;               // 34
    virtual HRESULT GetOptionF(std::int16_t* value) = 0;           // 35
    virtual HRESULT OptionF(std::int16_t value) = 0;               // 36

protected:
    ~_TargetKestal16() = default;
};

class _G_Kestal16 : public IUnknown {
public:
    virtual HRESULT Connected(std::int16_t* code) = 0;                                 // 11
    virtual HRESULT SetInterfaceType(std::int16_t type, std::int16_t* code) = 0;       // 13
    virtual HRESULT SetPlatformId(std::int16_t id, std::int16_t* code) = 0;            // 19
    virtual HRESULT GetPlatformId(std::int16_t* id) = 0;                               // 20
    virtual HRESULT GetDetectData(_ParamsDictionary** data) = 0;                       // 21
    virtual HRESULT Detect(std::int16_t* code) = 0;                                    // 22
    virtual HRESULT Read(std::int16_t* code) = 0;                                      // 23
    virtual HRESULT Load(std::int16_t* code) = 0;                                      // 24
    virtual HRESULT Lock(std::int16_t* code) = 0;                                      // 25
    virtual HRESULT SetConfig(_ParamsDictionary* config, std::int16_t* code) = 0;      // 26
    virtual HRESULT GetConfig(_ParamsDictionary** config) = 0;                         // 27
    virtual HRESULT SetParams(_ProgramsDictionary* params, std::int16_t* code) = 0;    // 28
    virtual HRESULT GetParams(_ProgramsDictionary** params) = 0;                       // 29
    virtual HRESULT AudioOn(std::int16_t program, std::int16_t* code) = 0;             // 30
    virtual HRESULT Mute(std::int16_t* code) = 0;                                      // 31
    virtual HRESULT TestTone(std::int16_t tone, std::int16_t* code) = 0;               // 32
    virtual HRESULT SetMicResponse(WideText values, std::int16_t* code) = 0;           // 34
    virtual HRESULT SetRecResponse(WideText values, std::int16_t* code) = 0;           // 36
    virtual HRESULT SetActiveProgram(std::int16_t program, std::int16_t* code) = 0;    // 38
    virtual HRESULT GetActiveProgram(std::int16_t* program) = 0;                       // 39
    virtual HRESULT SetRLChannel(std::int16_t side, std::int16_t* code) = 0;           // 42
    virtual HRESULT Close(std::int16_t* code) = 0;                                     // 55
    virtual HRESULT GetFRArray(std::int16_t level, _SingleCollection** response) = 0;  // 59
    virtual HRESULT AutoFit(std::int16_t platform, std::int16_t reserved, _TargetKestal16* target,
                            std::int16_t* code) = 0;  // 60
    virtual HRESULT SetMDA(_ParamsDictionary* mda, std::int16_t reserved,
                           std::int16_t* code) = 0;                                // 63
    virtual HRESULT GetMDA(std::int16_t reserved, _ParamsDictionary** mda) = 0;    // 64
    virtual HRESULT GetDataLog(IUnknown** log) = 0;                                // 78
    virtual HRESULT SetValidationMode(std::int16_t mode, std::int16_t* code) = 0;  // 84
    virtual HRESULT PlayTone(std::int32_t a, std::int32_t b, std::int16_t c,
                             std::int16_t* code) = 0;  // 85

protected:
    ~_G_Kestal16() = default;
};

// The server library's creation functions, one per coclass; each hands out an object with
// one reference held by the caller.
using CreateG_Kestal16Fn = HRESULT VT_STDCALL (*)(_G_Kestal16** object);
using CreateTargetKestal16Fn = HRESULT VT_STDCALL (*)(_TargetKestal16** object);
constexpr const char* ServerLibrary = "Kestal16Server.dll";
constexpr const char* CreateG_Kestal16Name = "Create_G_Kestal16";
constexpr const char* CreateTargetKestal16Name = "Create_TargetKestal16";

}  // namespace Kestal16_TLB

namespace vt {

// A counted reference to a server object: copying adds a reference, storing a new object or
// going out of scope releases the one held before.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(std::nullptr_t) {}
    // Takes over a reference the caller already holds (an out argument of the server).
    static ComRef adopt(T* object) {
        ComRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    explicit ComRef(T* object) : object_(object) {
        if (object_ != nullptr) object_->AddRef();
    }
    ComRef(const ComRef& other) : ComRef(other.object_) {}
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(const ComRef& other) {
        ComRef copy(other);
        swap(copy);
        return *this;
    }
    ComRef& operator=(ComRef&& other) noexcept {
        ComRef moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~ComRef() { reset(); }

    void reset() {
        if (T* old = std::exchange(object_, nullptr)) old->Release();
    }
    void swap(ComRef& other) noexcept { std::swap(object_, other.object_); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Out-argument slot for the server: the reference held before is released first.
    T** put() {
        reset();
        return &object_;
    }
    friend bool operator==(const ComRef& a, const ComRef& b) { return a.object_ == b.object_; }

private:
    T* object_ = nullptr;
};

}  // namespace vt
