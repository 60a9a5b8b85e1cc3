// The record actions as the front end reaches them: through the logic layer's queue and dispatcher.
#include <gtest/gtest.h>

#include "RecordFixture.h"
#include "logiclayer/DatabaseActions.h"
#include "logiclayer/Startup.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unPublicLibrary.h"

// Member order is the reply packer's affair; compare members only.
using Json = nlohmann::json;

namespace vt::records::test {
namespace {

// Drives the record actions through the process-wide request state, which SetUp resets so that one
// test's queue or busy flag cannot hold up the next.
class RecordActions : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogFile(dir / "log.txt");
        RequestQueue.clear();
        RequestBusy = false;
        RequestState = -1;
        RemoteMode = false;
        vt::logic::RegisterActions(transaction);
        // The first route parses each reply and keeps it in "sent"; the second is left empty
        // because the tests submit nothing that should use it.
        transaction.SetReplyRoutes(
            {[this](std::string text) { sent.push_back(Json::parse(text)); }, {}});
    }
    // The data module and the log file are let go here, before the members are destroyed and the
    // temporary folder with them.
    void TearDown() override {
        vt::logic::ReleaseDataModule();
        DatabaseName = "Veltaro.db";
        SetLogFile({});
    }
    // CreateDataModule takes no argument and works from DatabaseName, so the name has to be set
    // first.
    void Open(const std::filesystem::path& database) {
        DatabaseName = database.string();
        vt::logic::CreateDataModule();
    }

    vt::test::TempDir dir;
    TMemo memo;
    // Takes the address of memo, which must therefore be declared before it.
    TAnalysisTransaction transaction{&memo};
    std::vector<Json> sent;
};

TEST_F(RecordActions, ExportAndImportAnswerThroughTheDispatcher) {
    auto source = CreateClinicDatabase(dir / "source.db");
    {
        // The inner scope closes this connection before the data module opens the same file.
        Database db;
        db.Open(source);
        db.Exec(
            "INSERT INTO customer(id,first_name,last_name,birthday,sex) "
            "VALUES(3,'张','三','1960-01-01',1);"
            "INSERT INTO session(id,customer_id,comment) VALUES(8,3,'s');");
    }
    Open(source);
    // An object "params" is taken as a one-element array.
    transaction.Submit(R"({"action":"exportData","session":"e-1","params":{"path":")" +
                           (dir / "out").string() + "\"}}",
                       false);
    // The reply is already there when Submit returns, so the test needs no waiting. The check is
    // fatal because sent[0] is read next.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Json{{"session", "e-1"},
                             {"action", "exportData"},
                             {"result", Json::array({{{"success", "true"}}})}}));

    auto target = CreateClinicDatabase(dir / "target.db");
    // Points the same dispatcher at the second clinic; the export's "out" became out.xml, which is
    // the file imported here.
    Open(target);
    transaction.Submit(R"({"action":"importData","session":"i-1","params":[{"path":")" +
                           (dir / "out.xml").string() + "\"}]}",
                       false);
    transaction.Submit(R"({"action":"importData","session":"i-2","params":[{"path":")" +
                           (dir / "missing.xml").string() + "\"}]}",
                       false);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], (Json{{"session", "i-1"},
                             {"action", "importData"},
                             {"result", Json::array({{{"success", "true"}}})}}));
    // A failed action still sends a reply; its reason goes only to the log, which is checked
    // below.
    EXPECT_EQ(sent[2]["result"], Json::array({{{"success", "false"}}}));
    EXPECT_EQ(ClinicView(target), ClinicView(source));
    EXPECT_NE(vt::test::readFile(dir / "log.txt").find("importData: no file at"),
              std::string::npos);
}

}  // namespace
}  // namespace vt::records::test
