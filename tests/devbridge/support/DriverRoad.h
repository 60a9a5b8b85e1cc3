#pragma once
// Devbridge.so loaded with dlopen beside the chip driver it linked, and the fitting steps the
// families' roads share.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace vt::test {

// A value Devbridge hands out through GetParam: the driver keeps it in 16 bits.
inline std::int16_t valueAt(std::int32_t* address) {
    return *reinterpret_cast<std::int16_t*>(address);
}

// The first value GetParam hands out for `name`; -999 when it hands out none.
inline std::int16_t paramValue(DevbridgeLibrary& d, const char* name) {
    std::int32_t* values = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(d.GetParam(name, &values, &count), 0) << name;
    return values != nullptr ? valueAt(values) : std::int16_t{-999};
}

// Devbridge and the driver it loaded, by the driver's own handle (as Devbridge binds it).
template <class Params, class I2>
struct DriverRoad : DevbridgeLibrary {
    DriverRoad(const char* driverFile, const char* paramsGetter)
        : driverFile(driverFile), paramsGetter(paramsGetter) {}

    const char* driverFile;
    const char* paramsGetter;
    vt::DynLib driver = vt::DynLib::alreadyLoaded(driverFile, binDir());

    template <class F>
    F driverFn(const char* name) {
        return driver.get<F>(name);
    }
    Params DriverParams() {
        Params p{};
        driverFn<I2(VT_STDCALL*)(I2, Params*)>(paramsGetter)(1, &p);
        return p;
    }
};

// Devbridge and its driver must both be there; a test leaves no chip open behind it.
template <class Road>
class RoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        ASSERT_TRUE(d.driver.loaded())
            << "Devbridge did not bring " << d.driverFile << ": " << d.driver.error();
    }
    void TearDown() override {
        if (d.GetDllType(0) >= 0) d.ChipClose();
    }
    Road d;
};

// Opens the family on the simulation box and reads its parameters: MatrixGain is one value
// at the driver's default after InitializeDriver.
inline void openOnSimulationBox(DevbridgeLibrary& d, TDllType family) {
    d.SetInterfaceType(typeSimulation, "VeltaroFit");
    TDetectRec rec{0, static_cast<std::int16_t>(family), 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    EXPECT_EQ(d.GetDllType(0), family);
    ASSERT_EQ(d.ReadParam(), 0);

    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(d.GetParam("MatrixGain", &address, &count), 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(valueAt(address), 15);
}

// The calls a family without them answers with its own code.
inline void expectFactoryAndLogCallsNotAvailable(DevbridgeLibrary& d) {
    EXPECT_EQ(d.SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(d.PlayTone(1, 1, 1), rcNotAvailable);
    TDataLogStruct log{};
    EXPECT_EQ(d.GetDataLog(&log), rcNotAvailable);
    std::int16_t words[1] = {1};
    EXPECT_EQ(d.SetManfData(0, 1, words, 0), rcNotAvailable);
}

// A response curve of the open chip holds something other than zeros.
inline void expectResponseCurve(DevbridgeLibrary& d) {
    std::vector<std::int16_t> points(65, 0);
    EXPECT_EQ(d.GetFRArray(50, points.data(), 64, 0), 0);
    EXPECT_NE(points, std::vector<std::int16_t>(65, 0));
}

inline void expectClosed(DevbridgeLibrary& d) {
    EXPECT_EQ(d.ChipClose(), 0);
    EXPECT_EQ(d.GetDllType(0), rcNoChip);
}

// Detects the instrument on the box set before: the family Devbridge picked and the identity
// the instrument reports.
inline void expectDetected(DevbridgeLibrary& d, TDllType family, const char* why, std::int32_t manf,
                           std::int32_t product, std::int32_t serial) {
    TDetectRec rec{0, 0, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    ASSERT_EQ(d.GetDllType(0), family) << why;
    const std::int32_t manfId = rec.ManfID, productId = rec.ProductID, productSN = rec.ProductSN;
    EXPECT_EQ(manfId, manf);
    EXPECT_EQ(productId, product);
    EXPECT_EQ(productSN, serial);
}

// MatrixGain set, written and saved, then read back after the chip was closed and detected again.
inline void expectSavedValueReadsBackAfterDetection(DevbridgeLibrary& d,
                                                    const std::function<void()>& detect) {
    ASSERT_EQ(d.ReadParam(), 0);
    TParamRec set{"MatrixGain", 7, -1, 0, 0};
    ASSERT_EQ(d.SetParam(&set, 0), 0);
    ASSERT_EQ(d.WriteParam(0), 0);
    ASSERT_EQ(d.SaveParam(), 0);
    ASSERT_EQ(d.ChipClose(), 0);

    ASSERT_NO_FATAL_FAILURE(detect());
    ASSERT_EQ(d.ReadParam(), 0);
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(d.GetParam("MatrixGain", &address, &count), 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(valueAt(address), 7);
}

}  // namespace vt::test
