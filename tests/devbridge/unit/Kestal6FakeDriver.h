#pragma once
// A recording fake of the Kestal6 driver for the family's tests: it holds each ear's records in
// the driver's layouts and keeps the driver's pass-code rule.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordingFakeDriver.h"
#include "UKestal6Chip.h"
#include "UnInterface.h"

using kestal6::I2;

struct TKestal6Ear {
    Kestal6_ParamsClassic Params{};
    Kestal6_Config Config{};
    Kestal6_MDA MDA{};
};

struct TKestal6Fake : TRecordingFake<TKestal6Ear> {
    I2 PassCode = 0;  // the instrument's code, as the driver learnt it from the MDA page
    std::vector<Kestal6_ParamsClassic> FitInputs;  // the parameter block each AutoFit started from

    devbridge::TFamilyDriver Table() {
        using std::to_string;
        auto& d = *this;
        devbridge::TFamilyDriver t;
        FillCommon(t, "Get_paramsClassic", "Set_paramsClassic");
        t.Detect = [&d](void* rec) {
            Generic_Detect_data data{};
            data.Platform_ID = 20;
            data.MANF_ID = 7;
            data.MANF_reserve_2 = 1234;
            data.MANF_reserve_3 = 1;
            data.MANF_reserve_4 = 2;
            std::memcpy(rec, &data, sizeof data);
            return d.Answer("Detect");
        };
        // As the driver: the block read back carries 0 in its own pass-code field, and a block
        // is taken only when it carries the instrument's code.
        t.GetMDA = [&d](std::int32_t pass, I2 v, void* rec) {
            std::int16_t r = d.Answer("Get_MDA", to_string(pass) + "," + to_string(v));
            if (r == 0 && static_cast<I2>(pass) != d.PassCode) r = 3;
            if (r != 0) return r;
            Kestal6_MDA out = d.Ear().MDA;
            out.PassCode = 0;
            std::memcpy(rec, &out, sizeof out);
            return r;
        };
        t.SetMDA = [&d](I2 v, void* rec) {
            std::int16_t r = d.Answer("Set_MDA", to_string(v));
            Kestal6_MDA in;
            std::memcpy(&in, rec, sizeof in);
            if (r == 0 && in.PassCode != d.PassCode) r = 3;
            if (r == 0) d.Ear().MDA = in;
            return r;
        };
        auto plain = [&d](const char* name) {
            return std::function<std::int16_t()>([&d, name] { return d.Answer(name); });
        };
        t.ReadParams = plain("ReadParams");
        t.ReadConfig = plain("ReadConfig");
        t.ReadMDA = plain("ReadMDA");
        t.LoadParams = plain("LoadParams");
        t.LoadConfig = plain("LoadConfig");
        t.LoadMDA = plain("LoadMDA");
        t.LockParams = plain("LockParams");
        t.LockConfig = plain("LockConfig");
        t.LockMDA = plain("LockMDA");
        t.AutoFit = [&d](I2 platform, I2 mode, void* target) {
            Kestal6_Target record;
            std::memcpy(&record, target, sizeof record);
            auto& p = d.Ear().Params;
            d.FitInputs.push_back(p);
            for (auto* band : {&p.BEQ1_gain, &p.BEQ6_gain, &p.BEQ12_gain}) (*band)[0] = 9;
            p.matrix_gain[0] = d.FittedMatrixGain;
            p.C3_Ratio[0] = 4;
            return d.Answer("AutoFit", to_string(platform) + "," + to_string(mode) + ",MPO " +
                                           to_string(record.MPO) + ",ResGain " +
                                           to_string(record.ResGain));
        };
        return t;
    }
};

// A facade with the Kestal6 family over the fake, under the factory pass code given.
class Kestal6FamilyTest
    : public TFamilyFakeTest<devbridge::TKestal6Operation, TKestal6Fake, dtKestal6> {
protected:
    static constexpr I2 Code = 0x1234;

    void SetUp() override {
        devbridge::ResetFacade();
        TOperationFactory::RegisterFamily(dtKestal6, [this] {
            return std::make_unique<devbridge::TKestal6Operation>(devbridge::Kestal6Traits(Code),
                                                                  Fake.Table());
        });
        Fake.PassCode = Code;
        ASSERT_EQ(devbridge::SetDllType(dtKestal6, channelLeft), 0);
    }
    // Word n of the object's MDA block.
    I2 Word(int n) {
        I2 v;
        std::memcpy(&v, Op().MDA.data() + 2 * n, 2);
        return v;
    }
    void SetWord(int n, I2 v) { std::memcpy(Op().MDA.data() + 2 * n, &v, 2); }
};
