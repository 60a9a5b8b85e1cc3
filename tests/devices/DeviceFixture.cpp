/*
 * Gives each device test a clean global state and a way to send requests as text and read the
 * reply. SetUp resets the shared state, registers the device actions and routes replies into
 * sent_; run then submits one request and unpacks the last reply. The remaining helpers fill the
 * fake instrument, the limit tables or HI and are called before run.
 */
#include "DeviceFixture.h"

namespace vt::test {

void DeviceTest::SetUp() {
    SetLogFile(dir_ / "log.txt");
    vt::logic::ResetDeviceState();
    vt::logic::ClearLimits();
    RequestQueue.clear();
    RequestBusy = false;
    RequestState = -1;
    RemoteMode = false;
    FrontEndProgram = "FrontEnd";
    BasParamNames = Json::parse(R"({"InputMux":null,"PgType":null,"PreGain":null,"MPO":null,
                                    "MatrixGain":null,"BEQGain":null,"BEQFR":null})");
    ConParamNames = Json::parse(R"({"ProductID":null,"ProductSN":null,"VCEnable":null})");
    vt::logic::RegisterDeviceActions(transaction_.Actions());
    transaction_.SetReplyRoutes(
        {[this](std::string text) { sent_.push_back(std::move(text)); }, {}});
}

// The log path lies in dir_, which is destroyed after TearDown, so logging is turned away from it
// first.
void DeviceTest::TearDown() {
    SetLogFile({});
    vt::logic::ResetDeviceState();
    vt::logic::ClearLimits();
}

Json DeviceTest::run(const std::string& action, const Json& params) {
    sent_.clear();
    Json request = {{"action", action}, {"session", "s1"}, {"params", params}};
    transaction_.Submit(request.dump(), false);
    if (sent_.empty()) return Json();
    return Json::parse(sent_.back()).at("result");
}

void DeviceTest::fitInstrument(int ear, std::int32_t productId) {
    auto& instrument = fake_.ear.at(static_cast<std::size_t>(ear));
    instrument = {};
    // The serial number 70000 does not fit in 16 bits; cut to one word it would read 4464.
    instrument.config = {{"ProductID", {productId}}, {"ProductSN", {70000}}, {"VCEnable", {1}}};
    for (auto& program : instrument.program) {
        program = {{"InputMux", {1}},    {"PgType", {0}},
                   {"PreGain", {0, 0}},  {"MPO", {6, 6}},
                   {"MatrixGain", {22}}, {"BEQGain", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
                   {"BEQFR", {1, 2}}};
    }
    instrument.details = {
        {"BEQGain", {15, 0, {}}},
        {"MatrixGain", {40, 0, {" 0 ", "1"}}},
        {"MPO", {10, 0, {}}},
        {"PgType",
         {10, 0, {"\"universal\"", "noisy", "2", "3", "4", "5", "6", "7", "8", "9", "10"}}}};
}

void DeviceTest::useLimits(std::int32_t productId, std::int32_t tid) {
    // The 3 is the row index that ties this product to the three tables filled below.
    LimitProducts[0] = {productId, 3, tid};
    LimitValues[3] = {20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    LimitPreGains[3] = {2, 3, 7, 8};
    LimitMPO[3] = 8;
}

void DeviceTest::detected() {
    for (auto& hi : HI) {
        hi.ProgramCount = 4;
        hi.Family = dtKestal6;
        hi.NoDevice = 0;
    }
}

}  // namespace vt::test
