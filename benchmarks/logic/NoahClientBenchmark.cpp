// A Noah client with 100,000 fitting actions (about 8.5 MB) through "setClientFromNoah", from
// the bridge's answer to the packed and logged reply. Its floor is the bounded parse of the same
// answer alone: the figure is how many such parses the whole request costs, and it must stay a
// small constant however many actions the client has.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "logiclayer/NoahBridge.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unTransaction.h"
#include "platform/BoundedJson.h"

namespace {

using vt::logic::Json;

std::string ClientAnswer(int actions) {
    std::string text =
        R"({"success":true,"msg":{"id":5,"firstname":"Ann","lastname":"Lee",)"
        R"("number":"N5","birthday":"1950-02-03","gender":2,"sessions":[{"actions":[)";
    for (int i = 0; i < actions; ++i) {
        if (i > 0) text += ',';
        text += R"({"datatype_code":133,"datatype_format":0,"id":)" + std::to_string(i) +
                R"(,"desc":"fit","data":"{\"g\":[1,2]}"})";
    }
    text += R"(,{"datatype_code":1,"datatype_format":500,"data":{"right":{"A1000":40}}}]}]}})";
    return text;
}

class AnsweringNoah final : public vt::noah::IVTNoah {
public:
    explicit AnsweringNoah(std::string answer) : answer_(std::move(answer)) {}
    void SetModuleID(std::int32_t&) override {}
    std::int32_t Register2Noah4(std::string&, std::int32_t, std::string&) override { return 0; }
    std::int32_t Register2Noah4(std::string&, std::int32_t, const std::string&,
                                const std::string&) override {
        return 0;
    }
    void UnregisterFromNoah4() override {}
    std::int32_t Connect2Noah(std::int32_t) override { return 0; }
    void SetSwitchPatientDisconnect(bool) override {}
    std::string SelectClient() override { return answer_; }
    std::string GetClientData() override { return answer_; }
    std::string AddFitAction(std::string&, const std::string&, const std::string&) override {
        return {};
    }
    std::string ModFitAction(std::string&, const std::string&, const std::string&,
                             std::int32_t&) override {
        return {};
    }
    std::string LoadFitData(std::int32_t&) override { return {}; }

private:
    std::string answer_;
};

void BM_NoahClientWithManyActions(benchmark::State& state) {
    const std::string answer = ClientAnswer(100000);
    const auto folder = std::filesystem::temp_directory_path() / "vt-bench-noah";
    std::filesystem::create_directories(folder);
    SetLogFile(folder / "log.txt");
    NoahObject = std::make_shared<AnsweringNoah>(answer);
    NoahConnected = true;
    TMemo memo;
    TAnalysisTransaction transaction(&memo);
    std::size_t replyBytes = 0;
    transaction.SetReplyRoutes({[&](std::string text) { replyBytes = text.size(); }, {}});
    vt::logic::RegisterNoahActions(transaction.Actions());
    const std::string request =
        R"({"action":"setClientFromNoah","session":"b","params":[{"type":101}]})";

    using Clock = std::chrono::steady_clock;
    double floorSeconds = 0;
    double requestSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto parsed = vt::json::parseBounded<Json>(answer);
        benchmark::DoNotOptimize(parsed);
        auto parsedAt = Clock::now();
        transaction.Submit(request, false);
        auto answeredAt = Clock::now();
        floorSeconds += std::chrono::duration<double>(parsedAt - start).count();
        requestSeconds += std::chrono::duration<double>(answeredAt - parsedAt).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["answer_MB"] = static_cast<double>(answer.size()) / 1e6;
    state.counters["reply_MB"] = static_cast<double>(replyBytes) / 1e6;
    state.counters["request_s"] = requestSeconds / n;
    state.counters["floor_parse_s"] = floorSeconds / n;
    state.counters["ratio_to_floor"] = requestSeconds / floorSeconds;
    NoahObject.reset();
    NoahConnected = false;
    SetLogFile({});
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_NoahClientWithManyActions)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
