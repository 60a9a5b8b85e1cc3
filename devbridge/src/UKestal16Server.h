#pragma once
// The facade's binding to the outside Kestal16 server: the two coclass wrappers, and the
// rule that a failed status of a server call is raised as an error with the server's text.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "devbridge/Kestal16Server.h"
#include "platform/DynLib.h"

namespace devbridge::kestal16 {

using Kestal16_TLB::_G_Kestal16;
using Kestal16_TLB::_ParamsDictionary;
using Kestal16_TLB::_ProgramsDictionary;
using Kestal16_TLB::_SingleCollection;
using Kestal16_TLB::_TargetKestal16;
using Kestal16_TLB::HRESULT;
using ParamsDictionary = vt::ComRef<_ParamsDictionary>;
using ProgramsDictionary = vt::ComRef<_ProgramsDictionary>;
using SingleCollection = vt::ComRef<_SingleCollection>;

// A server call that failed, with the server's status and description.
class EOleException : public std::runtime_error {
public:
    EOleException(HRESULT code, const std::string& message)
        : std::runtime_error(message), ErrorCode(code) {}
    HRESULT ErrorCode;
};

// Raises a failed status; `source` is the object whose operation failed.
void OleCheck(HRESULT status, Kestal16_TLB::IUnknown* source);

// Folder holding the server library; by default the folder of this module (the product
// folder). An empty path restores the default.
void SetServerFolder(const std::filesystem::path& folder);

// Dictionary and collection operations, raising on failure (also on an empty reference).
std::int32_t GetValue(const ParamsDictionary& dictionary, const std::string& name);
void SetValue(const ParamsDictionary& dictionary, const std::string& name, std::int32_t value);
ParamsDictionary GetProgram(const ProgramsDictionary& programs, std::int32_t index);
std::int32_t Count(const SingleCollection& collection);
float Item(const SingleCollection& collection, std::int32_t index);
void Add(const SingleCollection& collection, float value);
void Clear(const SingleCollection& collection);

// Wrapper of coclass G_Kestal16: creates the server object on the first call.
class TG_Kestal16 {
public:
    std::int16_t Connected();
    std::int16_t SetInterfaceType(std::int16_t type);
    std::int16_t SetPlatformId(std::int16_t id);
    std::int16_t GetPlatformId();
    ParamsDictionary GetDetectData();
    std::int16_t Detect();
    std::int16_t Read();
    std::int16_t Load();
    std::int16_t Lock();
    std::int16_t SetConfig(const ParamsDictionary& config);
    ParamsDictionary GetConfig();
    std::int16_t SetParams(const ProgramsDictionary& params);
    ProgramsDictionary GetParams();
    std::int16_t AudioOn(std::int16_t program);
    std::int16_t Mute();
    std::int16_t TestTone(std::int16_t tone);
    std::int16_t SetMicResponse(const std::u16string& values);
    std::int16_t SetRecResponse(const std::u16string& values);
    std::int16_t SetActiveProgram(std::int16_t program);
    std::int16_t GetActiveProgram();
    std::int16_t SetRLChannel(std::int16_t side);
    std::int16_t Close();
    SingleCollection GetFRArray(std::int16_t level);
    std::int16_t AutoFit(std::int16_t platform, std::int16_t reserved, _TargetKestal16* target);
    std::int16_t SetMDA(const ParamsDictionary& mda, std::int16_t reserved);
    ParamsDictionary GetMDA(std::int16_t reserved);
    vt::ComRef<Kestal16_TLB::IUnknown> GetDataLog();
    std::int16_t SetValidationMode(std::int16_t mode);
    std::int16_t PlayTone(std::int32_t a, std::int32_t b, std::int16_t c);

private:
    _G_Kestal16& Server();
    std::shared_ptr<vt::DynLib> library_;  // outlives server_
    vt::ComRef<_G_Kestal16> server_;
};

// Wrapper of coclass TargetKestal16: creates the target object on the first call.
class TTargetKestal16 {
public:
    SingleCollection GainTargets1();
    SingleCollection GainTargets2();
    SingleCollection GainTargets3();
    void OptionA(std::int16_t value);
    void OptionB(std::int16_t value);
    void OptionC(std::int16_t value);
    void OptionD(std::int16_t value);
    void OptionE(std::int16_t value);
    void OptionF(std::int16_t value);
    _TargetKestal16* DefaultInterface();  // nullptr when the object could not be created

    // Creates the object now; raises when the server cannot make one.
    void Connect() { Target(); }

private:
    _TargetKestal16& Target();
    std::shared_ptr<vt::DynLib> library_;  // outlives target_
    vt::ComRef<_TargetKestal16> target_;
};

}  // namespace devbridge::kestal16
