/*
 * Gives each test a fresh client on a loopback server and an action table filled with the mail and
 * net-database handlers. Call looks up a handler and runs it directly, without the program's own
 * link. The global NetDataClient must point at the same object as client_, so a test that replaces
 * or destroys client_ has to update both.
 */
#pragma once
// The net-database client reached through the action table, with the web-service stand-in on
// loopback and a log of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "NetDbServer.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unNetDataTrans.h"
#include "logiclayer/unPublicLibrary.h"
#include "testsupport/TestSupport.h"

namespace vt::test {

using namespace std::chrono_literals;
using vt::logic::Json;
using vt::outside::NetDbFault;
using vt::outside::NetDbRequest;

class NetData : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELTARO_NETWORK", "online", 1);
        ExeFolder = dir_.path();
        SetLogFile(dir_ / "log.txt");
        server_.Start();
        client_ = std::make_unique<TNetDataOperation>(server_.BaseURL());
        client_->SetKioskURL(server_.KioskURL());
        client_->SetTimeout(5s);
        NetDataClient = client_.get();
        transaction_ = std::make_unique<TAnalysisTransaction>(nullptr);
        // An address containing "throw" plays a browser that cannot start; other addresses are
        // collected in navigated_.
        transaction_->OnNavigate = [this](const std::string& address) {
            if (address.find("throw") != std::string::npos) throw std::runtime_error("no browser");
            navigated_.push_back(address);
        };
        vt::logic::RegisterMailActions(transaction_->Actions(), *transaction_);
        vt::logic::RegisterNetDatabaseActions(transaction_->Actions());
    }

    void TearDown() override {
        // The global is cleared before its object goes, and the client ends before the server its
        // threads may still be calling.
        NetDataClient = nullptr;
        client_.reset();
        server_.Stop();
        unsetenv("VELTARO_NETWORK");
        SetLogFile({});
    }

    // The handler's reply to one request whose first parameter is `p`.
    Json Call(const std::string& action, Json p) {
        Json request = {{"action", action}, {"session", "t1"}, {"params", Json::array({p})}};
        const auto* handler = transaction_->Actions().find(action);
        EXPECT_NE(handler, nullptr) << action << " is not in the action table";
        // EXPECT_NE does not leave the function, so this return prevents a call through a null
        // handler.
        if (handler == nullptr) return Json();
        auto reply = (*handler)(request);
        EXPECT_TRUE(reply.has_value()) << action << " gave no reply";
        return reply.value_or(Json());
    }

    std::string Log() {
        return std::filesystem::exists(dir_ / "log.txt") ? readFile(dir_ / "log.txt") : "";
    }

    TempDir dir_;
    vt::outside::NetDbServer server_;
    std::unique_ptr<TNetDataOperation> client_;
    std::unique_ptr<TAnalysisTransaction> transaction_;
    std::vector<std::string> navigated_;
};

}  // namespace vt::test
