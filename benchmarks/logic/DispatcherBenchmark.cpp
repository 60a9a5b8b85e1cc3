// Requests per second through the dispatcher and the reply packer, with a handler that does no
// device work. Every request and reply is logged, as in the product.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "logiclayer/RequestFramer.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unPublicLibrary.h"
#include "platform/CodePage.h"

namespace {

using vt::logic::Json;

struct Bench {
    Bench() {
        folder = std::filesystem::temp_directory_path() / "vt-bench-dispatcher";
        std::filesystem::create_directories(folder);
        SetLogFile(folder / "log.txt");
        transaction.SetReplyRoutes({[this](std::string text) { bytes += text.size(); }, {}});
        transaction.Actions().add("getProgramNo", [](Json& request) -> std::optional<Json> {
            Json result = Json::array();
            for (const auto& item : request["params"]) {
                result.push_back({{"channel", item.value("channel", 0)},
                                  {"success", "true"},
                                  {"programNo", "4"}});
            }
            return Json{{"result", std::move(result)}};
        });
    }
    ~Bench() {
        SetLogFile({});
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    TMemo memo;
    TAnalysisTransaction transaction{&memo};
    std::size_t bytes = 0;
};

const std::string kRequest =
    R"({"action":"getProgramNo","session":"8f3a2c","params":[{"channel":0},{"channel":1}]})";

void BM_DispatchAndPack(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) bench.transaction.Submit(kRequest, false);
    state.SetItemsProcessed(state.iterations());
    state.counters["reply_bytes"] =
        static_cast<double>(bench.bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DispatchAndPack);

// From the link's bytes (framing, decoding, the received-log line) to the queued reply.
void BM_LinkBytesToReply(benchmark::State& state) {
    Bench bench;
    vt::logic::RequestFramer framer;
    std::string delivery;
    for (int i = 0; i < 10; ++i) delivery += kRequest;
    const std::string marker = vt::codepage::utf8ToAnsi(" 接收：");
    for (auto _ : state) {
        framer.feed(delivery, [&](vt::logic::RequestFramer::Kind, std::string_view piece) {
            std::string text = Utf8ToCodePage(piece, vt::codepage::systemCodePage());
            WriteLog(marker + text);
            bench.transaction.Submit(std::move(text), false);
        });
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_LinkBytesToReply);

// The same without the log file, to show what the per-entry open and close costs.
void BM_DispatchAndPackWithoutLogFile(benchmark::State& state) {
    Bench bench;
    SetLogFile("/dev/null");
    for (auto _ : state) bench.transaction.Submit(kRequest, false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchAndPackWithoutLogFile);

}  // namespace
