#pragma once
// A recording fake of the Kestal4 driver for the family's tests: each ear's records in the
// driver's layouts, the page arguments of its whole-image calls, and its pass-code rule.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UKestal4Chip.h"
#include "UnInterface.h"

using kestal4::I2;
using kestal4::I4;

struct TKestal4Ear {
    Kestal4_Params Params{};
    Kestal4_Config Config{};
    Kestal4_MDA MDA{};
};

struct TKestal4Fake {
    std::vector<std::string> Calls;
    std::map<std::string, std::int16_t> Results;  // by export name; 0 when not listed
    std::array<TKestal4Ear, 2> Ears{};
    std::int16_t Channel = 0;
    I4 PassCode = 0;  // the instrument's code
    std::array<float, 65> Response{};
    I2 FittedMatrixGain = 10;  // what AutoFit leaves in slot 0
    std::vector<Kestal4_Target> Targets;

    TKestal4Ear& Ear() { return Ears[Channel == 1 ? 1 : 0]; }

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
            kestal4::Generic_Detect_data data{};
            data.Platform_ID = 21;
            data.MANF_ID = 7;
            data.MANF_reserve_2 = 0x30000;  // above 65536: its upper half
            data.MANF_reserve_3 = 1;
            data.MANF_reserve_4 = 2;
            std::memcpy(rec, &data, sizeof data);
            return d.Answer("Detect");
        };
        t.AudioOn = [&d](I2 pg) { return d.Answer("Audio_on", to_string(pg)); };
        t.Mute = [&d] { return d.Answer("Mute"); };
        t.GetParams = [&d](I2 v, void* rec) {
            std::memcpy(rec, &d.Ear().Params, sizeof(Kestal4_Params));
            return d.Answer("Get_params", to_string(v));
        };
        t.SetParams = [&d](I2 v, void* rec) {
            std::memcpy(&d.Ear().Params, rec, sizeof(Kestal4_Params));
            return d.Answer("Set_params", to_string(v));
        };
        t.GetConfig = [&d](I2 v, void* rec) {
            std::memcpy(rec, &d.Ear().Config, sizeof(Kestal4_Config));
            return d.Answer("Get_config", to_string(v));
        };
        t.SetConfig = [&d](I2 v, void* rec) {
            std::memcpy(&d.Ear().Config, rec, sizeof(Kestal4_Config));
            return d.Answer("Set_config", to_string(v));
        };
        // As the driver was found: the block handed back carries pass code 0, and a block is
        // taken only with the instrument's code in it (49 otherwise).
        t.GetMDA = [&d](std::int32_t pass, I2 v, void* rec) {
            std::int16_t r = d.Answer("Get_MDA", to_string(pass) + "," + to_string(v));
            if (r == 0 && pass != d.PassCode) r = 49;
            if (r != 0) return r;
            Kestal4_MDA out = d.Ear().MDA;
            out.PassCode = 0;
            std::memcpy(rec, &out, sizeof out);
            return r;
        };
        t.SetMDA = [&d](I2 v, void* rec) {
            std::int16_t r = d.Answer("Set_MDA", to_string(v));
            Kestal4_MDA in;
            std::memcpy(&in, rec, sizeof in);
            if (r == 0 && in.PassCode != d.PassCode) r = 49;
            if (r == 0) d.Ear().MDA = in;
            return r;
        };
        auto paged = [&d](const char* name, I2 page) {
            return std::function<std::int16_t()>(
                [&d, name, page] { return d.Answer(name, to_string(page)); });
        };
        t.ReadParams = paged("Read", -1);
        t.ReadMDA = paged("Read", 1);
        t.LoadParams = paged("Load", -2);
        t.LoadMDA = paged("Load", 1);
        t.LockParams = paged("Lock", -1);
        t.LockMDA = paged("Lock", 1);
        t.Close = [&d] { return d.Answer("Close"); };
        t.Connected = [&d] { return d.Answer("Connected"); };
        t.SetMicResponse = [&d](std::int32_t*) { return d.Answer("Set_mic_response"); };
        t.SetRecResponse = [&d](std::int32_t*) { return d.Answer("Set_rec_response"); };
        t.GetFRArray = [&d](I2 level, float* values) {
            std::memcpy(values, d.Response.data(), sizeof d.Response);
            return d.Answer("Get_FR_array", to_string(level));
        };
        t.AutoFit = [&d](I2 platform, I2 mode, void* target) {
            Kestal4_Target record;
            std::memcpy(&record, target, sizeof record);
            d.Targets.push_back(record);
            auto& p = d.Ear().Params;
            for (auto* band : {&p.BEQ1_gain, &p.BEQ6_gain, &p.BEQ12_gain}) (*band)[0] = 9;
            p.matrix_gain[0] = d.FittedMatrixGain;
            p.C3_ratio[0] = 4;
            p.threshold[0] = 6;  // the family's own choice replaces it
            return d.Answer("AutoFit", to_string(platform) + "," + to_string(mode));
        };
        t.SetActiveProgram = [&d](I2 pg) { return d.Answer("Set_active_program", to_string(pg)); };
        t.GetActiveProgram = [&d](I2* pg) {
            *pg = 2;
            return d.Answer("Get_active_program");
        };
        t.SetPlatformId = [&d](I2 id) { return d.Answer("Set_platform_id", to_string(id)); };
        return t;
    }
};

// A facade with the Kestal4 family over the fake, under a non-zero factory pass code.
class Kestal4FamilyTest : public ::testing::Test {
protected:
    static constexpr I4 Code = 0x12345;

    void SetUp() override {
        devbridge::ResetFacade();
        TOperationFactory::RegisterFamily(dtKestal4, [this] {
            return std::make_unique<devbridge::TKestal4Operation>(devbridge::Kestal4Traits(Code),
                                                                  Fake.Table());
        });
        Fake.PassCode = Code;
        ASSERT_EQ(devbridge::SetDllType(dtKestal4, channelLeft), 0);
        Op().PlatformId = devbridge::Kestal4PlatformId;
    }
    void TearDown() override {
        devbridge::ResetFacade();
        TOperationFactory::UnregisterFamily(dtKestal4);
    }

    devbridge::TKestal4Operation& Op() {
        return dynamic_cast<devbridge::TKestal4Operation&>(*devbridge::OperationOf(channelLeft));
    }
    std::vector<std::string> TakeCalls() { return std::exchange(Fake.Calls, {}); }
    void ReadInstrument() {
        ASSERT_EQ(devbridge::ReadParam(), 0);
        TakeCalls();
    }
    std::string MDACode() { return "Get_MDA(" + std::to_string(Code) + ",1)"; }

    TKestal4Fake Fake;
};
