// Kiosk uploads and the kiosk's spreadsheet page: the user id carried across a series.
#include "NetDataFixture.h"

namespace vt::test {
namespace {

using Plain = nlohmann::json;

class Uploads : public NetData {
protected:
    // The uid the service received with the upload of that table, from the stored record.
    long UidOf(const std::string& table, std::size_t index) {
        // The index counts the stored records of that table in order of arrival, from 0; at()
        // throws when there are fewer, so a missing upload fails the test.
        return server_.Records(table).at(index)["uid"].get<long>();
    }
};

// The client keeps the id from the users answer, adds it to later uploads and drops it to -1 once
// the answers are sent. The order of the calls is therefore what is tested.
TEST_F(Uploads, TheUserIdOfASeriesGoesWithEachUploadUntilTheAnswers) {
    server_.SetNextId(42);
    Json reply = Call("uploadUsersData", {{"data", {{"id", 0}, {"name", "K"}}}});
    EXPECT_EQ(vt::logic::compactJson(reply), R"({"success":true,"data":"42"})");
    EXPECT_EQ(client_->KioskUserId, 42);

    reply = Call("uploadAudiogramData", {{"data", {{"l", {10, 20}}}}});
    EXPECT_EQ(reply["success"], true);
    // Uploads answer flat, unlike the record actions, which wrap their answer in "result".
    EXPECT_FALSE(reply.contains("result"));
    reply = Call("uploadAnswersData", {{"data", Json::array({1, "b/c"})}});
    EXPECT_EQ(reply["success"], true);
    // Sent after the answers, so it belongs to no series and must carry -1 where the first
    // audiogram carried 42.
    Call("uploadAudiogramData", {{"data", {{"l", {30}}}}});

    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/netDatabaseKiosk/remote.php/users/create");
    // As with the record actions, an id of 0 means create and is left out of the body.
    EXPECT_EQ(requests[0].body, R"({"data":{"name":"K"}})");
    EXPECT_EQ(requests[1].target, "/netDatabaseKiosk/remote.php/audiogram/create");
    // The payload travels as JSON text inside JSON: {"l":[10,20]} is written out as a string, with
    // its quotes escaped, and the uid is put beside it as a number.
    EXPECT_EQ(requests[1].body, R"({"data":{"data":"{\"l\":[10,20]}","uid":42}})");
    EXPECT_EQ(requests[2].target, "/netDatabaseKiosk/remote.php/answers/create");
    EXPECT_EQ(requests[2].body, R"({"data":{"data":"[1,\"b/c\"]","uid":42}})");
    // After the answers the series is over.
    EXPECT_EQ(UidOf("audiogram", 1), -1);
    EXPECT_EQ(client_->KioskUserId, -1);
}

TEST_F(Uploads, AKnownUserIsUpdatedAndAFailedUploadForgetsTheUser) {
    long id = server_.AddRecord("users", Plain{{"name", "K"}});
    Json reply = Call("uploadUsersData", {{"data", {{"id", id}, {"name", "K2"}}}});
    EXPECT_EQ(reply["success"], true);
    // An update keeps the id that was sent, where a create takes the one from the service.
    EXPECT_EQ(client_->KioskUserId, id);
    EXPECT_EQ(server_.Requests().at(0).target, "/netDatabaseKiosk/remote.php/users/update");
    EXPECT_EQ(server_.Records("users").at(0)["name"], "K2");

    // The service refuses: no user for the series.
    reply = Call("uploadUsersData", {{"data", {{"id", 999}}}});
    // A refusal is an answer, so the service's text is passed on. A failed post, in the next test,
    // gives no "data" at all.
    EXPECT_EQ(vt::logic::compactJson(reply), R"({"success":false,"data":"no record 999"})");
    EXPECT_EQ(client_->KioskUserId, -1);
}

TEST_F(Uploads, AFailedPostIsTriedOnceMoreAsCreateThenAnsweredAsFailure) {
    server_.SetFault(NetDbFault::Status500);
    Json reply = Call("uploadUsersData", {{"data", {{"id", 7}, {"name", "K"}}}});
    EXPECT_EQ(vt::logic::compactJson(reply), R"({"success":false})");
    auto requests = server_.Requests();
    // Id 7 asks for an update; when that post fails, a create follows, and after its failure there
    // is no third attempt.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/netDatabaseKiosk/remote.php/users/update");
    EXPECT_EQ(requests[1].target, "/netDatabaseKiosk/remote.php/users/create");
    EXPECT_EQ(client_->KioskUserId, -1);
    // With the fault still set, the other two uploads must give the same bare failure.
    for (const char* action : {"uploadAudiogramData", "uploadAnswersData"}) {
        EXPECT_EQ(vt::logic::compactJson(Call(action, {{"data", 1}})), R"({"success":false})");
    }
}

TEST_F(Uploads, UploadsAreTriedOffline) {
    setenv("VELTARO_NETWORK", "offline", 1);
    // The record actions answer NOT_NETWORK under this setting and send nothing; the uploads
    // ignore it, so both requests must arrive.
    EXPECT_EQ(Call("uploadUsersData", {{"data", {{"name", "K"}}}})["success"], true);
    EXPECT_EQ(Call("uploadAudiogramData", {{"data", 1}})["success"], true);
    EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(Uploads, GetDataExcelOpensTheKioskPageAndReportsABrowserFailure) {
    EXPECT_EQ(vt::logic::compactJson(Call("getDataExcel", Json::object())), R"({"success":true})");
    ASSERT_EQ(navigated_.size(), 1u);
    // The page name is put straight behind the kiosk URL, so that URL has to end with a slash.
    EXPECT_EQ(navigated_[0], server_.KioskURL() + "getexcel.php");
    // With this address the opening of the page fails, and the failure must become an answer
    // instead of leaving the action as an exception.
    client_->SetKioskURL("http://127.0.0.1:1/throw/");
    EXPECT_EQ(vt::logic::compactJson(Call("getDataExcel", Json::object())), R"({"success":false})");
}

}  // namespace
}  // namespace vt::test
