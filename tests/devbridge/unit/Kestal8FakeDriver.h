#pragma once
// A recording fake of the Kestal8 driver for the family's tests: each ear's records in the
// driver's layouts, and a data log to hand out.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UKestal8Chip.h"
#include "UnInterface.h"

struct TKestal8Ear {
    Kestal8_Params Params{};
    Kestal8_Config Config{};
};

struct TKestal8Fake {
    using I2 = kestal8::I2;
    std::vector<std::string> Calls;
    std::map<std::string, std::int16_t> Results;  // by export name; 0 when not listed
    std::array<TKestal8Ear, 2> Ears{};
    std::int16_t Channel = 0;
    std::array<float, 65> Response{};
    I2 FittedMatrixGain = 10;  // what AutoFit leaves in slot 0
    std::vector<Kestal8_Params> FitInputs;
    Kestal8_DataLog Log{};

    TKestal8Ear& Ear() { return Ears[Channel == 1 ? 1 : 0]; }

    std::int16_t Answer(const std::string& name, const std::string& args = "") {
        Calls.push_back(args.empty() ? name : name + "(" + args + ")");
        auto it = Results.find(name);
        return it == Results.end() ? 0 : it->second;
    }

    devbridge::TFamilyDriver Table() {
        using std::to_string;
        auto& d = *this;
        devbridge::TFamilyDriver t;
        t.SetInterfaceType = [&d](I2 v) { return d.Answer("Set_interface_type", to_string(v)); };
        t.SetRLChannel = [&d](I2 v) {
            d.Channel = v;
            return d.Answer("Set_RL_channel", to_string(v));
        };
        t.Initialize = [&d] { return d.Answer("InitializeDriver"); };
        t.Detect = [&d](void* rec) {
            kestal8::Generic_Detect_data data{};
            data.Platform_ID = 23;
            data.MANF_ID = 0x21;
            data.MANF_reserve_2 = 1220;
            data.MANF_reserve_3 = 0x20000;  // both above 65536: high + low's upper half
            data.MANF_reserve_4 = 0x30000;
            std::memcpy(rec, &data, sizeof data);
            return d.Answer("Detect");
        };
        t.AudioOn = [&d](I2 pg) { return d.Answer("Audio_on", to_string(pg)); };
        t.Mute = [&d] { return d.Answer("Mute"); };
        t.GetParams = [&d](I2 v, void* rec) {
            std::memcpy(rec, &d.Ear().Params, sizeof(Kestal8_Params));
            return d.Answer("Get_params", to_string(v));
        };
        t.SetParams = [&d](I2 v, void* rec) {
            std::memcpy(&d.Ear().Params, rec, sizeof(Kestal8_Params));
            return d.Answer("Set_params", to_string(v));
        };
        t.GetConfig = [&d](I2 v, void* rec) {
            std::memcpy(rec, &d.Ear().Config, sizeof(Kestal8_Config));
            return d.Answer("Get_config", to_string(v));
        };
        t.SetConfig = [&d](I2 v, void* rec) {
            std::memcpy(&d.Ear().Config, rec, sizeof(Kestal8_Config));
            return d.Answer("Set_config", to_string(v));
        };
        t.ReadParams = [&d] { return d.Answer("Read", "-1"); };
        t.LoadParams = [&d] { return d.Answer("Load", "-1"); };
        t.LockParams = [&d] { return d.Answer("Lock"); };
        t.Close = [&d] { return d.Answer("Close"); };
        t.Connected = [&d] { return d.Answer("Connected"); };
        t.SetMicResponse = [&d](std::int32_t*) { return d.Answer("Set_mic_response"); };
        t.SetRecResponse = [&d](std::int32_t*) { return d.Answer("Set_rec_response"); };
        t.GetFRArray = [&d](I2 level, float* values) {
            std::memcpy(values, d.Response.data(), sizeof d.Response);
            return d.Answer("Get_FR_array", to_string(level));
        };
        t.AutoFit = [&d](I2 platform, I2 mode, void* target) {
            Kestal8_Target record;
            std::memcpy(&record, target, sizeof record);
            auto& p = d.Ear().Params;
            d.FitInputs.push_back(p);
            for (auto* band : {&p.BEQ1_gain, &p.BEQ6_gain, &p.BEQ12_gain}) (*band)[0] = 9;
            p.matrix_gain[0] = d.FittedMatrixGain;
            p.C5_Ratio[0] = 4;
            p.TimeConstants[0] = 7;
            p.Noise_Reduction[0] = 4;  // the family's own choice replaces it
            return d.Answer("AutoFit", to_string(platform) + "," + to_string(mode) + ",ResGain " +
                                           to_string(record.ResGain));
        };
        t.SetActiveProgram = [&d](I2 pg) { return d.Answer("Set_active_program", to_string(pg)); };
        t.GetActiveProgram = [&d](I2* pg) {
            *pg = 2;
            return d.Answer("Get_active_program");
        };
        t.SetPlatformId = [&d](I2 id) { return d.Answer("Set_platform_id", to_string(id)); };
        return t;
    }

    devbridge::TKestal8Extras Extras() {
        using std::to_string;
        auto& d = *this;
        return {[&d](I2 mode) { return d.Answer("SetValidationMode", to_string(mode)); },
                [&d](I2 f, I2 l, I2 t) {
                    return d.Answer("PlayTone", to_string(f) + "," + to_string(l) + "," + to_string(t));
                },
                [&d](I2 version, Kestal8_DataLog* log) {
                    *log = d.Log;
                    return d.Answer("Get_DataLog", to_string(version));
                }};
    }
};

// A facade with the Kestal8 family over the fake.
class Kestal8FamilyTest : public ::testing::Test {
protected:
    void SetUp() override {
        devbridge::ResetFacade();
        TOperationFactory::RegisterFamily(dtKestal8, [this] {
            return std::make_unique<devbridge::TKestal8Operation>(devbridge::Kestal8Traits(),
                                                                  Fake.Table(), Fake.Extras());
        });
        ASSERT_EQ(devbridge::SetDllType(dtKestal8, channelLeft), 0);
        Op().PlatformId = devbridge::Kestal8PlatformId;
    }
    void TearDown() override {
        devbridge::ResetFacade();
        TOperationFactory::UnregisterFamily(dtKestal8);
    }

    devbridge::TKestal8Operation& Op() {
        return dynamic_cast<devbridge::TKestal8Operation&>(*devbridge::OperationOf(channelLeft));
    }
    std::vector<std::string> TakeCalls() { return std::exchange(Fake.Calls, {}); }
    void ReadInstrument() {
        ASSERT_EQ(devbridge::ReadParam(), 0);
        TakeCalls();
    }

    TKestal8Fake Fake;
};
