/*
 * Stands in for the Kestal8 driver so that the family's operation class can be tested without
 * hardware. Table fills the shared entries through FillCommon and adds the family's own, while
 * Extras supplies three calls outside that table. Each entry logs its call through Answer, which
 * also returns the result a test has set for that name. The fixture registers a factory that
 * builds the operation over this fake.
 */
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

#include "RecordingFakeDriver.h"
#include "UKestal8Chip.h"
#include "UnInterface.h"

struct TKestal8Ear {
    Kestal8_Params Params{};
    Kestal8_Config Config{};
};

struct TKestal8Fake : TRecordingFake<TKestal8Ear> {
    using I2 = kestal8::I2;
    // The parameter block as it stood before each AutoFit changed it.
    std::vector<Kestal8_Params> FitInputs;
    Kestal8_DataLog Log{};

    // The entries hold a reference to this fake, so it must stay in place and outlive each
    // operation built over the table.
    devbridge::TFamilyDriver Table() {
        using std::to_string;
        auto& d = *this;
        devbridge::TFamilyDriver t;
        FillCommon(t, "Get_params", "Set_params");
        t.Detect = [&d](void* rec) {
            kestal8::Generic_Detect_data data{};
            data.Platform_ID = 23;
            data.MANF_ID = 0x21;
            data.MANF_reserve_2 = 1220;
            data.MANF_reserve_3 = 0x20000;  // both above 65536: high + low's upper half
            data.MANF_reserve_4 = 0x30000;
            // The record is handed over before Answer picks the result, so a Detect set to fail
            // still fills it.
            std::memcpy(rec, &data, sizeof data);
            return d.Answer("Detect");
        };
        // Logged as "Read(-1)", but a test sets its result under the bare name "Read".
        t.ReadParams = [&d] { return d.Answer("Read", "-1"); };
        t.LoadParams = [&d] { return d.Answer("Load", "-1"); };
        t.LockParams = [&d] { return d.Answer("Lock"); };
        t.AutoFit = [&d](I2 platform, I2 mode, void* target) {
            Kestal8_Target record;
            std::memcpy(&record, target, sizeof record);
            auto& p = d.Ear().Params;
            // Must come before the writes below, or FitInputs would show the fitted values.
            d.FitInputs.push_back(p);
            for (auto* band : {&p.BEQ1_gain, &p.BEQ6_gain, &p.BEQ12_gain}) (*band)[0] = 9;
            p.matrix_gain[0] = d.FittedMatrixGain;
            p.C5_Ratio[0] = 4;
            p.TimeConstants[0] = 7;
            p.Noise_Reduction[0] = 4;  // the family's own choice replaces it
            return d.Answer("AutoFit", to_string(platform) + "," + to_string(mode) + ",ResGain " +
                                           to_string(record.ResGain));
        };
        return t;
    }

    devbridge::TKestal8Extras Extras() {
        using std::to_string;
        auto& d = *this;
        // The three functions are passed by position, so their order has to match TKestal8Extras.
        return {[&d](I2 mode) { return d.Answer("SetValidationMode", to_string(mode)); },
                [&d](I2 f, I2 l, I2 t) {
                    return d.Answer("PlayTone",
                                    to_string(f) + "," + to_string(l) + "," + to_string(t));
                },
                [&d](I2 version, Kestal8_DataLog* log) {
                    *log = d.Log;
                    return d.Answer("Get_DataLog", to_string(version));
                }};
    }
};

// A facade with the Kestal8 family over the fake.
class Kestal8FamilyTest
    : public TFamilyFakeTest<devbridge::TKestal8Operation, TKestal8Fake, dtKestal8> {
protected:
    void SetUp() override {
        devbridge::ResetFacade();
        TOperationFactory::RegisterFamily(dtKestal8, [this] {
            return std::make_unique<devbridge::TKestal8Operation>(devbridge::Kestal8Traits(),
                                                                  Fake.Table(), Fake.Extras());
        });
        // Comes after the registration, because the factory has to be known before the left ear
        // can get its Kestal8 operation.
        ASSERT_EQ(devbridge::SetDllType(dtKestal8, channelLeft), 0);
        // Set directly, so the ear counts as detected without a Detect call.
        Op().PlatformId = devbridge::Kestal8PlatformId;
    }
};
