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

#include "RecordingFakeDriver.h"
#include "UKestal4Chip.h"
#include "UnInterface.h"

using kestal4::I2;
using kestal4::I4;

struct TKestal4Ear {
    Kestal4_Params Params{};
    Kestal4_Config Config{};
    Kestal4_MDA MDA{};
};

struct TKestal4Fake : TRecordingFake<TKestal4Ear> {
    I4 PassCode = 0;  // the instrument's code
    std::vector<Kestal4_Target> Targets;

    devbridge::TFamilyDriver Table() {
        using std::to_string;
        auto& d = *this;
        devbridge::TFamilyDriver t;
        FillCommon(t, "Get_params", "Set_params");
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
        return t;
    }
};

// A facade with the Kestal4 family over the fake, under a non-zero factory pass code.
class Kestal4FamilyTest
    : public TFamilyFakeTest<devbridge::TKestal4Operation, TKestal4Fake, dtKestal4> {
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
    std::string MDACode() { return "Get_MDA(" + std::to_string(Code) + ",1)"; }
};
