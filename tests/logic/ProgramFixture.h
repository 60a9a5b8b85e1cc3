#pragma once
// The built VeltaroFit in a product folder of its own, over a loopback front-end link.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/IniFile.h"
#include "testsupport/TestSupport.h"
#include "vtfront/FrontEnd.h"

namespace vt::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vt::front::FrontEnd;
using vt::front::Json;

inline std::string request(const std::string& action, const std::string& session,
                           const std::string& params = "[]") {
    return R"({"action":")" + action + R"(","session":")" + session + R"(","params":)" + params +
           "}";
}

// A product folder of its own for each test, so that log.txt and Veltaro.dat are not shared.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path bin = vt::test::binDir();
        folder_ = dir_ / "bin";
        fs::create_directories(folder_ / "LogicLayer");
        for (const char* name : {"Veltaro.dat", "remote.dat", "Limits.xml", "NoahDll.so"}) {
            fs::copy_file(bin / name, folder_ / name);
        }
        fs::copy_file(bin / "LogicLayer" / "config", folder_ / "LogicLayer" / "config");
        fs::create_directory_symlink(bin / "sound", folder_ / "sound");
        fs::create_directories(dir_ / "run");
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("VELTARO_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
        setenv("VELTARO_NOAH_CALLS", (dir_ / "noah-calls.txt").c_str(), 1);
        setenv("programdata", (dir_ / "programdata").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (const char* name :
             {"VELTARO_NOAH_FAIL", "VELTARO_NOAH_REGISTER", "VELTARO_NOAH_CONNECT",
              "VELTARO_NOAH_CLIENT", "VELTARO_NOAH_FITDATA", "VELTARO_NOAH_ANSWERS"})
            unsetenv(name);
    }

    // Starts the program (a copy in the test's folder) and waits for its link.
    void start(const std::string& program = "VeltaroFit", std::vector<std::string> args = {}) {
        fs::path exe = folder_ / program;
        if (!fs::exists(exe)) fs::copy_file(vt::test::binDir() / program, exe);
        if (args.empty()) args = front_.programArguments("test.db", "e", "vtfront");
        front_.start(exe, args, folder_);
        ASSERT_TRUE(front_.accept(30s)) << "the program did not connect";
    }

    Json ask(const std::string& text) {
        front_.send(text);
        auto reply = front_.receive(20s);
        EXPECT_TRUE(reply.has_value()) << "no reply to " << text.substr(0, 200);
        return reply.value_or(Json());
    }

    // Ends the program through the link and answers its exit code.
    int closeAndWait() {
        front_.closeLink();
        auto code = front_.waitExit(30s);
        EXPECT_TRUE(code.has_value()) << "the program did not end";
        return code.value_or(-1);
    }

    std::string log() { return vt::test::readFile(folder_ / "log.txt"); }

    // The link's queues as the system holds them (/proc/net/tcp): bytes the front end sent that
    // the program has not yet taken, and replies the front end has not read.
    struct LinkQueues {
        std::size_t toProgram = 0;
        std::size_t toFrontEnd = 0;
    };
    LinkQueues linkQueues() {
        char port[8];
        std::snprintf(port, sizeof port, ":%04X", front_.port());
        auto portOf = [](const std::string& address) {
            return address.size() > 5 ? address.substr(address.size() - 5) : std::string();
        };
        LinkQueues queues;
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, sizes;
            fields >> slot >> local >> remote >> state >> sizes;
            const auto colon = sizes.find(':');
            if (colon == std::string::npos) continue;
            const std::size_t tx = std::stoul(sizes.substr(0, colon), nullptr, 16);
            const std::size_t rx = std::stoul(sizes.substr(colon + 1), nullptr, 16);
            if (portOf(remote) == port) {
                queues.toProgram += rx;  // the program's end: what it has not read
            } else if (portOf(local) == port && remote != "00000000:0000") {
                queues.toProgram += tx;  // the front end's end: what has not arrived yet
                queues.toFrontEnd += rx;
            }
        }
        return queues;
    }
    // Waits until everything sent so far has reached the program and been read by it, so that
    // what is sent next arrives as a delivery of its own.
    void waitUntilTheProgramRead() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (linkQueues().toProgram != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the program did not read what was sent";
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    void setNoah(const std::string& key, int value) {
        vt::IniFile(folder_ / "Veltaro.dat").writeInteger("Noah", key, value);
    }

    vt::test::TempDir dir_;
    fs::path folder_;
    FrontEnd front_;
};

class NoahProgram : public Program {
protected:
    void SetUp() override {
        Program::SetUp();
        setNoah("Open", 1);
        setNoah("Installed", 1);
    }
    std::string calls() {
        return fs::exists(dir_ / "noah-calls.txt") ? vt::test::readFile(dir_ / "noah-calls.txt")
                                                   : "";
    }
    fs::path settings() {
        return dir_ / "programdata" / "HIMSA" / "Noah" / "BusinessSystemSettings.xml";
    }
    void writeSettings(const std::string& profiles) {
        fs::create_directories(settings().parent_path());
        vt::test::writeFile(
            settings(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><ServerProfiles>" +
                            profiles + "</ServerProfiles></Settings>\n");
    }
};

}  // namespace vt::test
