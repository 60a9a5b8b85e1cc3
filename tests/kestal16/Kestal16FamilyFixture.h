#pragma once
// A Kestal16 family object over the stand-in, with the facade in its start state.
#include "Kestal16Fixture.h"
#include "UKestal16Chip.h"
#include "UnInterface.h"

namespace kestal16test {

class FamilyTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        devbridge::ResetFacade();
        op = std::make_unique<TKestal16Operation>();
        op->Ear = 0;  // as the facade gives it the left ear
    }
    void TearDown() override {
        op.reset();
        devbridge::ResetFacade();
        ServerTest::TearDown();
    }
    // Fills the object's dictionaries from the instrument and forgets the calls so far.
    void readInstrument() {
        ASSERT_EQ(op->SetRLChannel(0), 0);
        ASSERT_EQ(op->ReadParam(), 0);
        kestal16sim::clearCalls();
    }
    std::int32_t programValue(std::int32_t pg, const std::string& entry) const {
        return devbridge::kestal16::GetValue(devbridge::kestal16::GetProgram(op->Params, pg),
                                             entry);
    }
    void setProgramValue(std::int32_t pg, const std::string& entry, std::int32_t value) const {
        devbridge::kestal16::SetValue(devbridge::kestal16::GetProgram(op->Params, pg), entry,
                                      value);
    }
    std::int32_t configValue(const std::string& entry) const {
        return devbridge::kestal16::GetValue(op->Config, entry);
    }
    std::int32_t mdaValue(const std::string& entry) const {
        return devbridge::kestal16::GetValue(op->MDA, entry);
    }
    void setMdaValue(const std::string& entry, std::int32_t value) const {
        devbridge::kestal16::SetValue(op->MDA, entry, value);
    }

    std::unique_ptr<TKestal16Operation> op;
};

inline TParamRec record(const char* name, std::int32_t value, std::int32_t index, std::int16_t pg) {
    return TParamRec{name, value, index, pg, 0};
}

}  // namespace kestal16test
