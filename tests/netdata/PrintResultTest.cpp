// printResult hands the content to the printing program's window, found by its caption.
#include <thread>

#include "NetDataFixture.h"
#include "platform/CopyData.h"
#include "platform/Process.h"

namespace vt::test {
namespace {

class PrintResult : public NetData {
protected:
    void SetUp() override {
        NetData::SetUp();
        std::filesystem::create_directories(dir_ / "run");
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    }

    // Starts the printing program and waits until its window takes messages.
    pid_t StartPrendix(const std::filesystem::path& output) {
        // Under another file name: a program ending elsewhere in the suite ends every "Prendix".
        auto program = dir_ / "PrendixUnderTest";
        std::filesystem::copy_file(VT_PRENDIX, program);
        auto started = vt::process::spawn(program, {output.string()});
        EXPECT_TRUE(started.ok()) << started.error;
        auto window = vt::copyDataEndpoint("", "Prendix");
        // A loaded machine may take long to start a program.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(window) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(std::filesystem::exists(window)) << "Prendix did not open its window";
        return started.pid;
    }
};

TEST_F(PrintResult, WithoutThePrintingProgramTheContentIsNotTakenAndSaidSo) {
    EXPECT_EQ(vt::logic::compactJson(Call("printResult", {{"content", "page"}})),
              R"({"result":{"success":false}})");
}

TEST_F(PrintResult, ThePrintingProgramReceivesEachContentAsALine) {
    auto output = dir_ / "printed.txt";
    pid_t prendix = StartPrendix(output);
    EXPECT_EQ(vt::logic::compactJson(Call("printResult", {{"content", "听力结果 page 1"}})),
              R"({"result":{"success":true}})");
    EXPECT_EQ(Call("printResult", {{"content", "<p>2</p>"}})["result"]["success"], true);
    EXPECT_EQ(readFile(output), "听力结果 page 1\n<p>2</p>\n");
    ::kill(prendix, SIGTERM);
    EXPECT_EQ(vt::process::waitForExit(prendix, 10s), 0);
    EXPECT_EQ(Call("printResult", {{"content", "late"}})["result"]["success"], false);
}

}  // namespace
}  // namespace vt::test
