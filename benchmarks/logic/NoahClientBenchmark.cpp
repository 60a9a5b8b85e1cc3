// Large Noah answers through the dispatcher, from the bridge's answer to the packed and logged
// reply: a client with 100,000 fitting actions (about 8.9 MB) through "setClientFromNoah", and
// about 30 MB of fitting data through "LoadFitDataFromNoah". The floor of each is the bounded
// parse of the same answer alone: the figure is how many such parses the whole request costs,
// and it must stay a small constant however large the answer is.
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
        // In a raw string the backslashes stay in the text, so "data" is a JSON string that itself
        // holds escaped JSON. The last action, added after the loop, carries its "data" as a plain
        // object instead.
        text += R"({"datatype_code":133,"datatype_format":0,"id":)" + std::to_string(i) +
                R"(,"desc":"fit","data":"{\"g\":[1,2]}"})";
    }
    text += R"(,{"datatype_code":1,"datatype_format":500,"data":{"right":{"A1000":40}}}]}]}})";
    return text;
}

// Both ears' fitting records, each with `responses` responses of 32 gains.
std::string FitDataAnswer(int responses) {
    std::string text = "{";
    for (const char* ear : {"leftFittingRecord", "rightFittingRecord"}) {
        // The text holds only the opening brace before the first ear, so the comma comes just
        // before the second one.
        if (text.size() > 1) text += ',';
        text += '"' + std::string(ear) + R"(":{"Responses":[)";
        for (int i = 0; i < responses; ++i) {
            if (i > 0) text += ',';
            // The program number runs 0, 1, 2, 3 and starts over.
            text += R"({"program":)" + std::to_string(i % 4) + R"(,"name":"response )" +
                    std::to_string(i) + R"(","gains":[)";
            // Gains rise in steps of 3 from -20 (g = 0) to 73 (g = 31), the same 32 in each
            // response.
            for (int g = 0; g < 32; ++g) text += (g > 0 ? "," : "") + std::to_string(g * 3 - 20);
            text += "]}";
        }
        text += R"(],"Product":"Kestal6"})";
    }
    return text + "}";
}

// A bridge that does no work of its own: registering and connecting report 0, and the client and
// fitting data are the strings handed to the constructor. The time measured is thus spent on our
// side of the bridge, apart from the copy of the string that each such call returns.
class AnsweringNoah final : public vt::noah::IVTNoah {
public:
    AnsweringNoah(std::string client, std::string fitData)
        : client_(std::move(client)), fitData_(std::move(fitData)) {}
    void SetModuleID(std::int32_t&) override {}
    std::int32_t Register2Noah4(std::string&, std::int32_t, std::string&) override { return 0; }
    std::int32_t Register2Noah4(std::string&, std::int32_t, const std::string&,
                                const std::string&) override {
        return 0;
    }
    void UnregisterFromNoah4() override {}
    std::int32_t Connect2Noah(std::int32_t) override { return 0; }
    void SetSwitchPatientDisconnect(bool) override {}
    std::string SelectClient() override { return client_; }
    std::string GetClientData() override { return client_; }
    std::string AddFitAction(std::string&, const std::string&, const std::string&) override {
        return {};
    }
    std::string ModFitAction(std::string&, const std::string&, const std::string&,
                             std::int32_t&) override {
        return {};
    }
    std::string LoadFitData(std::int32_t&) override { return fitData_; }

private:
    std::string client_;
    std::string fitData_;
};

// One request answered with `answer` (the bridge answers `client` and `fitData`), timed against
// the bounded parse of that answer.
void AnswerThroughDispatcher(benchmark::State& state, const std::string& client,
                             const std::string& fitData, const std::string& answer,
                             const std::string& request) {
    const auto folder = std::filesystem::temp_directory_path() / "vt-bench-noah";
    std::filesystem::create_directories(folder);
    // The log goes to the scratch folder, so the cost of logging a large reply is part of the
    // request's time without touching another log.
    SetLogFile(folder / "log.txt");
    // NoahObject and NoahConnected are globals that outlive this function. They are set before the
    // first Submit and put back at the end, so the next benchmark does not meet this one's bridge.
    NoahObject = std::make_shared<AnsweringNoah>(client, fitData);
    NoahConnected = true;
    TMemo memo;
    TAnalysisTransaction transaction(&memo);
    std::size_t replyBytes = 0;
    // The route keeps just the size of the reply text, so replyBytes holds the last reply's size
    // after the loop and not a sum.
    transaction.SetReplyRoutes({[&](std::string text) { replyBytes = text.size(); }, {}});
    vt::logic::RegisterNoahActions(transaction.Actions());

    using Clock = std::chrono::steady_clock;
    double floorSeconds = 0;
    double requestSeconds = 0;
    // Floor and request are timed in turn within the same iteration, so a slow spell of the
    // machine tends to weigh on both. The benchmark's own time covers both together; request_s is
    // the figure for the request alone.
    for (auto _ : state) {
        auto start = Clock::now();
        auto parsed = vt::json::parseBounded<Json>(answer);
        // Keeps the optimizer from dropping a parse whose result is not used. The parsed value
        // lives until the iteration ends, so freeing it falls into neither of the two sums.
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
    // Both are sums over the same iterations, so the count cancels out: 0.6 s of requests over 0.2
    // s of parsing gives 3.
    state.counters["ratio_to_floor"] = requestSeconds / floorSeconds;
    // The bridge and the log file are let go before the folder that holds the log is deleted.
    NoahObject.reset();
    NoahConnected = false;
    SetLogFile({});
    std::filesystem::remove_all(folder);
}

void BM_NoahClientWithManyActions(benchmark::State& state) {
    // Built once, outside the timed loop. The same text serves as the bridge's answer and as the
    // input of the floor parse, so both work on identical bytes.
    const std::string client = ClientAnswer(100000);
    AnswerThroughDispatcher(
        state, client, {}, client,
        R"({"action":"setClientFromNoah","session":"b","params":[{"type":101}]})");
}
BENCHMARK(BM_NoahClientWithManyActions)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NoahFitDataOf30MB(benchmark::State& state) {
    // 110,000 responses per ear make 220,000 in all, at about 145 characters each: roughly 32 MB.
    const std::string fitData = FitDataAnswer(110000);
    AnswerThroughDispatcher(
        state, {}, fitData, fitData,
        R"({"action":"LoadFitDataFromNoah","session":"b","params":[{"dataid":7}]})");
}
BENCHMARK(BM_NoahFitDataOf30MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
