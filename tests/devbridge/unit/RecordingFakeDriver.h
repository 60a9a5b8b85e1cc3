#pragma once
// The part every chip family's recording fake shares: each ear's records, the calls in the order
// they came, a result per export, and the table entries that only copy a record or answer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "UChipFamily.h"
#include "UnInterface.h"

template <class EarRecords>
struct TRecordingFake {
    using Params = decltype(EarRecords::Params);
    using Config = decltype(EarRecords::Config);

    std::vector<std::string> Calls;
    std::map<std::string, std::int16_t> Results;  // by export name; 0 when not listed
    std::array<EarRecords, 2> Ears{};
    std::int16_t Channel = 0;
    std::array<float, 65> Response{};
    std::int16_t FittedMatrixGain = 10;  // what AutoFit leaves in slot 0

    EarRecords& Ear() { return Ears[Channel == 1 ? 1 : 0]; }

    std::int16_t Answer(const std::string& name, const std::string& args = "") {
        Calls.push_back(args.empty() ? name : name + "(" + args + ")");
        auto it = Results.find(name);
        return it == Results.end() ? 0 : it->second;
    }

    // The entries that behave alike in every family; the parameter block's calls go by the
    // names the family's driver exports them under.
    void FillCommon(devbridge::TFamilyDriver& t, const char* getParams, const char* setParams) {
        using std::to_string;
        auto& d = *this;
        t.SetInterfaceType = [&d](std::int16_t v) {
            return d.Answer("Set_interface_type", to_string(v));
        };
        t.SetRLChannel = [&d](std::int16_t v) {
            d.Channel = v;
            return d.Answer("Set_RL_channel", to_string(v));
        };
        t.Initialize = [&d] { return d.Answer("InitializeDriver"); };
        t.AudioOn = [&d](std::int16_t pg) { return d.Answer("Audio_on", to_string(pg)); };
        t.Mute = [&d] { return d.Answer("Mute"); };
        t.GetParams = [&d, getParams](std::int16_t v, void* rec) {
            std::memcpy(rec, &d.Ear().Params, sizeof(Params));
            return d.Answer(getParams, to_string(v));
        };
        t.SetParams = [&d, setParams](std::int16_t v, void* rec) {
            std::memcpy(&d.Ear().Params, rec, sizeof(Params));
            return d.Answer(setParams, to_string(v));
        };
        t.GetConfig = [&d](std::int16_t v, void* rec) {
            std::memcpy(rec, &d.Ear().Config, sizeof(Config));
            return d.Answer("Get_config", to_string(v));
        };
        t.SetConfig = [&d](std::int16_t v, void* rec) {
            std::memcpy(&d.Ear().Config, rec, sizeof(Config));
            return d.Answer("Set_config", to_string(v));
        };
        t.Close = [&d] { return d.Answer("Close"); };
        t.Connected = [&d] { return d.Answer("Connected"); };
        t.SetMicResponse = [&d](std::int32_t*) { return d.Answer("Set_mic_response"); };
        t.SetRecResponse = [&d](std::int32_t*) { return d.Answer("Set_rec_response"); };
        t.GetFRArray = [&d](std::int16_t level, float* values) {
            std::memcpy(values, d.Response.data(), sizeof d.Response);
            return d.Answer("Get_FR_array", to_string(level));
        };
        t.SetActiveProgram = [&d](std::int16_t pg) {
            return d.Answer("Set_active_program", to_string(pg));
        };
        t.GetActiveProgram = [&d](std::int16_t* pg) {
            *pg = 2;
            return d.Answer("Get_active_program");
        };
        t.SetPlatformId = [&d](std::int16_t id) {
            return d.Answer("Set_platform_id", to_string(id));
        };
    }
};

// A facade with one family registered over its fake for the left ear; SetUp registers it.
template <class Operation, class FakeDriver, TDllType Family>
class TFamilyFakeTest : public ::testing::Test {
protected:
    void TearDown() override {
        devbridge::ResetFacade();
        TOperationFactory::UnregisterFamily(Family);
    }

    Operation& Op() { return dynamic_cast<Operation&>(*devbridge::OperationOf(channelLeft)); }
    std::vector<std::string> TakeCalls() { return std::exchange(Fake.Calls, {}); }
    // The left ear reads its instrument, so its blocks are the instrument's.
    void ReadInstrument() {
        ASSERT_EQ(devbridge::ReadParam(), 0);
        TakeCalls();
    }

    FakeDriver Fake;
};
