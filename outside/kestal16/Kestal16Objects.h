#pragma once
// The COM objects of the Kestal16 server stand-in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kestal16Link.h"
#include "Kestal16Sim.h"
#include "devbridge/Kestal16Server.h"

namespace kestal16sim {

using namespace Kestal16_TLB;

// Reference counting, error information and the count of live objects.
template <class I>
class Counted : public I {
public:
    Counted() { ++state().objects; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    virtual ~Counted() { --state().objects; }

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    WideText ErrorDescription() override { return error_.c_str(); }

protected:
    HRESULT fail(HRESULT status, const std::u16string& description) {
        error_ = description;
        return status;
    }
    // S_OK, or the status of a failure injected for this operation.
    HRESULT injected(const std::string& operation, const std::string& detail = {}) {
        if (auto failure = takeFailure(operation, detail))
            return fail(failure->status, failure->description);
        return S_OK;
    }

private:
    std::uint32_t refs_ = 1;  // the creator's
    std::u16string error_;
};

class ParamsDictionary final : public Counted<_ParamsDictionary> {
public:
    explicit ParamsDictionary(Entries entries) : entries_(std::move(entries)) {}
    HRESULT GetValue(WideText name, std::int32_t* value) override;
    HRESULT SetValue(WideText name, std::int32_t value) override;
    const Entries& entries() const { return entries_; }

private:
    Entries entries_;
};

class ProgramsDictionary final : public Counted<_ProgramsDictionary> {
public:
    explicit ProgramsDictionary(const std::vector<Entries>& programs);
    HRESULT GetProgram(std::int32_t index, _ParamsDictionary** program) override;
    std::vector<Entries> programs() const;

private:
    std::vector<vt::ComRef<ParamsDictionary>> programs_;
};

class SingleCollection final : public Counted<_SingleCollection> {
public:
    SingleCollection() = default;
    explicit SingleCollection(std::vector<float> values) : values_(std::move(values)) {}
    HRESULT Clear() override;
    HRESULT Count(std::int32_t* count) override;
    HRESULT Add(float value) override;
    HRESULT Item(std::int32_t index, float* value) override;
    const std::vector<float>& values() const { return values_; }

private:
    std::vector<float> values_;
};

class TargetKestal16 final : public Counted<_TargetKestal16> {
public:
    TargetKestal16();
    ~TargetKestal16() override;
    TargetSnapshot snapshot() const;
    HRESULT GainTargets1(_SingleCollection** values) override;
    HRESULT GainTargets2(_SingleCollection** values) override;
    HRESULT GainTargets3(_SingleCollection** values) override;
    HRESULT GetOptionA(std::int16_t* value) override { return get("OptionA", options_[0], value); }
    HRESULT OptionA(std::int16_t value) override { return set("OptionA", options_[0], value); }
    HRESULT GetOptionB(std::int16_t* value) override { return get("OptionB", options_[1], value); }
    HRESULT OptionB(std::int16_t value) override { return set("OptionB", options_[1], value); }
    HRESULT GetOptionC(std::int16_t* value) override { return get("OptionC", options_[2], value); }
    HRESULT OptionC(std::int16_t value) override { return set("OptionC", options_[2], value); }
    HRESULT GetOptionD(std::int16_t* value) override { return get("OptionD", options_[3], value); }
    HRESULT OptionD(std::int16_t value) override { return set("OptionD", options_[3], value); }
    HRESULT GetOptionE(std::int16_t* value) override { return get("OptionE", options_[4], value); }
    HRESULT OptionE(std::int16_t value) override { return set("OptionE", options_[4], value); }
    HRESULT GetOptionF(std::int16_t* value) override { return get("OptionF", options_[5], value); }
    HRESULT OptionF(std::int16_t value) override { return set("OptionF", options_[5], value); }

private:
    HRESULT collection(const char* name, vt::ComRef<SingleCollection>& held,
                       _SingleCollection** out);
    HRESULT get(const char* name, std::int16_t held, std::int16_t* out);
    HRESULT set(const char* name, std::int16_t& held, std::int16_t value);

    vt::ComRef<SingleCollection> targets1_, targets2_, targets3_;
    std::int16_t options_[6] = {};
};

class DataLog final : public Counted<IUnknown> {};

class Server final : public Counted<_G_Kestal16> {
public:
    Server();
    ~Server() override;
    const Memory& memory() const { return memory_; }

    HRESULT Connected(std::int16_t* code) override;
    HRESULT SetInterfaceType(std::int16_t type, std::int16_t* code) override;
    HRESULT SetPlatformId(std::int16_t id, std::int16_t* code) override;
    HRESULT GetPlatformId(std::int16_t* id) override;
    HRESULT GetDetectData(_ParamsDictionary** data) override;
    HRESULT Detect(std::int16_t* code) override;
    HRESULT Read(std::int16_t* code) override;
    HRESULT Load(std::int16_t* code) override;
    HRESULT Lock(std::int16_t* code) override;
    HRESULT SetConfig(_ParamsDictionary* config, std::int16_t* code) override;
    HRESULT GetConfig(_ParamsDictionary** config) override;
    HRESULT SetParams(_ProgramsDictionary* params, std::int16_t* code) override;
    HRESULT GetParams(_ProgramsDictionary** params) override;
    HRESULT AudioOn(std::int16_t program, std::int16_t* code) override;
    HRESULT Mute(std::int16_t* code) override;
    HRESULT TestTone(std::int16_t tone, std::int16_t* code) override;
    HRESULT SetMicResponse(WideText values, std::int16_t* code) override;
    HRESULT SetRecResponse(WideText values, std::int16_t* code) override;
    HRESULT SetActiveProgram(std::int16_t program, std::int16_t* code) override;
    HRESULT GetActiveProgram(std::int16_t* program) override;
    HRESULT SetRLChannel(std::int16_t side, std::int16_t* code) override;
    HRESULT Close(std::int16_t* code) override;
    HRESULT GetFRArray(std::int16_t level, _SingleCollection** response) override;
    HRESULT AutoFit(std::int16_t platform, std::int16_t reserved, _TargetKestal16* target,
                    std::int16_t* code) override;
    HRESULT SetMDA(_ParamsDictionary* mda, std::int16_t reserved, std::int16_t* code) override;
    HRESULT GetMDA(std::int16_t reserved, _ParamsDictionary** mda) override;
    HRESULT GetDataLog(IUnknown** log) override;
    HRESULT SetValidationMode(std::int16_t mode, std::int16_t* code) override;
    HRESULT PlayTone(std::int32_t a, std::int32_t b, std::int16_t c, std::int16_t* code) override;

private:
    template <class Body>
    HRESULT answer(const std::string& name, const std::string& args, std::int16_t* out, Body body);
    template <class T, class Body>
    HRESULT handOut(const std::string& name, const std::string& args, T** out, Body body);

    vt::bench::Box box() const;  // the box of the interface type
    // Opens the box, selects the ear and runs `body` (its frames); closes what it opened.
    template <class Body>
    std::int16_t throughBox(Body body);
    // The same, or codeOk on the simulation box, where the server's values stand for the
    // instrument's.
    template <class Body>
    std::int16_t onInstrument(Body body);
    // One frame through the box; codeNoInstrument when the answer lacks the reply mark.
    std::int16_t frame(const vt::bench::Bits& request, vt::bench::Bits& answer);
    // One Kestal16 frame of `command` on `block` carrying `values` (a write) or room for the
    // block's values (a read, into `values`); codeNotKestal16 when another chip answers.
    std::int16_t kestal16Frame(Command command, unsigned block, std::vector<std::int32_t>& values);
    // Opens the box and sends one command without values; codeOk on the simulation box.
    std::int16_t command(Command command);
    // The bodies of Detect, Read and Load on the opened box.
    std::int16_t detect();
    std::int16_t read();
    std::int16_t load();
    // Detect data from a Kestal6 or Kestal4 instrument's detect page (ten words after the
    // given 16-bit header).
    std::int16_t detectPage(unsigned header);
    // Detect data from a Kestal8 instrument's two detect rows.
    std::int16_t detectKestal8();
    std::int16_t detectKestal16();
    // One detect frame of `bits` bits with the given 16-bit header; its 16-bit words after the
    // header.
    std::int16_t detectFrame(unsigned header, std::size_t bits, std::vector<std::int32_t>& words);
    std::vector<float> response(std::int16_t level) const;
    void fit(const TargetSnapshot& target);

    Memory memory_;
    BoxLink link_;
    int channel_ = 0;
    std::int16_t interfaceType_ = 0;
    std::int16_t platformId_ = -1;
    // Told its platform on programmer type 2 instead of detecting it: the simulation box.
    bool simulated_ = false;
    std::int16_t activeProgram_ = 0;
    Entries detectData_;
};

}  // namespace kestal16sim
