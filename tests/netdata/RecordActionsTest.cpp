// The 27 record actions against the web-service stand-in: what the service receives and what
// the front end is answered.
#include <optional>

#include "NetDataFixture.h"

namespace vt::test {
namespace {

using Plain = nlohmann::json;  // compared without regard to member order

class RecordActions : public NetData {
protected:
    // The ids in the trailing comments come from the order of these calls, and later records refer
    // to earlier ones by them: the session points at customer 1, the audiogram at session 2. A
    // record put in the middle shifts the ids after it and breaks those links as well as the
    // expected values in the tests. New records belong at the end.
    void Seed() {
        server_.AddRecord("customer", Plain{{"name", "Ann/Bo"}, {"city", "Xi'an"}});   // 1
        server_.AddRecord("session", Plain{{"customerid", 1}});                        // 2
        server_.AddRecord("audiogram", Plain{{"sessionid", 2}, {"left", "[10,20]"}});  // 3
        server_.AddRecord("fittingrecord", Plain{{"sessionid", 2}});                   // 4
        server_.AddRecord("product", Plain{{"name", "P1"}});                           // 5
        server_.AddRecord("family", Plain{{"name", "F"}});                             // 6
        server_.AddRecord("productattach", Plain{{"productid", 5}});                   // 7
        server_.AddRecord("fittingrange", Plain{{"productid", 5}});                    // 8
        // A create then answers 100 however many records are seeded, which is the id the tests
        // expect from a create.
        server_.SetNextId(100);
    }

    // Gives a copy of the stored record, or a JSON null when no record has that id. A mistyped id
    // in an expected value therefore shows up as a failed comparison with null, not as a crash.
    Plain Record(const std::string& table, long id) {
        for (const auto& r : server_.Records(table)) {
            if (r["id"] == id) return r;
        }
        return Plain();
    }
};

// One request and its answer. The text in "sent" is compared character by character, so the member
// order of a body counts there, while "data" is compared as parsed JSON, where the order does not
// count.
struct Case {
    const char* action;
    Json p;
    const char* method;
    const char* path;  // after "/netDatabase/remote.php/"
    std::string sent;  // the raw query of a GET, the body of a POST
    bool success;
    std::optional<Plain> data;  // the "data" text read as JSON; none: the text is empty
    // Without a value the test demands that the member is missing from the reply, not merely that
    // it is empty.
    std::optional<std::string> total;
};

TEST_F(RecordActions, EveryActionSendsItsRequestAndAnswersFromTheService) {
    // Seeded here only so that the expected records can be read; the loop seeds again for each
    // row. The rows hold because the second seeding gives the same ids and contents.
    Seed();
    const Plain customer = Record("customer", 1), audiogram = Record("audiogram", 3),
                product = Record("product", 5);
    // Each row runs on a fresh seed, so a destroy or update in one row does not reach the next,
    // and several creates can each expect id 100. A failure can be the expected result: session 9
    // was not seeded, so its removal carries the service's "no record 9". List actions answer an
    // array, usually with a total; actions that take the first record answer a bare object. The id
    // "1" given as text to removeCustomerById must leave as the number 1.
    const std::vector<Case> cases = {
        {"loadCustomer",
         {{"name", "Ann/Bo"}},
         "GET",
         "customer/view",
         "name=Ann%2FBo",
         true,
         Plain::array({customer}),
         "1"},
        // A save with id 0 creates, without the id; with an id it updates, id included.
        {"createUpdateCustomer",
         {{"data", {{"id", 0}, {"name", "Cy"}}}},
         "POST",
         "customer/create",
         R"({"data":{"name":"Cy"}})",
         true,
         Plain(100),
         std::nullopt},
        {"createUpdateCustomer",
         {{"data", {{"id", 1}, {"name", "Cy"}}}},
         "POST",
         "customer/update",
         R"({"data":{"id":1,"name":"Cy"}})",
         true,
         Plain(1),
         std::nullopt},
        {"createUpdateCustomer",
         {{"data", {{"name", "Dee"}}}},
         "POST",
         "customer/create",
         R"({"data":{"name":"Dee"}})",
         true,
         Plain(100),
         std::nullopt},
        {"removeCustomerById",
         {{"id", "1"}},
         "POST",
         "customer/destroy",
         R"({"data":{"id":1}})",
         true,
         std::nullopt,
         std::nullopt},
        {"deleteAllCustomer", Json::object(), "POST", "customer/destroy?act=All", "", true,
         std::nullopt, std::nullopt},
        {"loadSession",
         {{"customerid", 1}},
         "GET",
         "session/view",
         "customerid=1",
         true,
         Plain::array({Record("session", 2)}),
         "1"},
        {"createUpdateSession",
         {{"data", {{"customerid", 1}}}},
         "POST",
         "session/create",
         R"({"data":{"customerid":1}})",
         true,
         Plain(100),
         std::nullopt},
        {"removeSessionById",
         {{"id", 9}},
         "POST",
         "session/destroy",
         R"({"data":{"id":9}})",
         false,
         Plain("no record 9"),
         std::nullopt},
        {"deleteAllSession", Json::object(), "POST", "session/destroy?act=All", "", true,
         std::nullopt, std::nullopt},
        {"createAudiogramForSession",
         {{"sessionid", 2}, {"left", "[0]"}},
         "POST",
         "audiogram/create",
         R"({"data":{"sessionid":2,"left":"[0]"}})",
         true,
         Plain(100),
         std::nullopt},
        {"updateAudiogramForSession",
         {{"id", 3}, {"left", "[5]"}},
         "POST",
         "audiogram/update",
         R"({"data":{"id":3,"left":"[5]"}})",
         true,
         std::nullopt,
         std::nullopt},
        {"getAudiogramBySession",
         {{"sessionid", 2}},
         "POST",
         "audiogram/view",
         R"({"data":{"sessionid":2}})",
         true,
         audiogram,
         std::nullopt},
        {"copyAudioForSession",
         {{"from", 3}, {"sessionid", 7}},
         "POST",
         "audiogram/copy",
         R"({"data":{"from":3,"sessionid":7}})",
         true,
         std::nullopt,
         std::nullopt},
        {"removeAudiogramFromSession",
         {{"id", 3}},
         "POST",
         "audiogram/destroy",
         R"({"data":{"id":3}})",
         true,
         std::nullopt,
         std::nullopt},
        {"createFittingRecordForSession",
         {{"sessionid", 2}},
         "POST",
         "fittingrecord/create",
         R"({"data":{"sessionid":2}})",
         true,
         Plain(100),
         std::nullopt},
        {"updateFittingRecordForSession",
         {{"id", 4}, {"gain", 1}},
         "POST",
         "fittingrecord/update",
         R"({"data":{"id":4,"gain":1}})",
         true,
         std::nullopt,
         std::nullopt},
        // "first" of an empty answer: success with an empty text.
        {"getFittingRecordBySession",
         {{"sessionid", 99}},
         "POST",
         "fittingrecord/view",
         R"({"data":{"sessionid":99}})",
         true,
         std::nullopt,
         std::nullopt},
        {"copyFittingRecordForSession",
         {{"from", 4}},
         "POST",
         "fittingrecord/copy",
         R"({"data":{"from":4}})",
         true,
         std::nullopt,
         std::nullopt},
        {"loadProduct", Json::object(), "GET", "product/view", "", true, Plain::array({product}),
         "1"},
        {"createUpdateProduct",
         {{"data", {{"id", 0}, {"name", "P2"}}}},
         "POST",
         "product/create",
         R"({"data":{"name":"P2"}})",
         true,
         Plain(100),
         std::nullopt},
        {"getProductById",
         {{"id", 5}},
         "POST",
         "product/view",
         R"({"data":{"id":5}})",
         true,
         product,
         std::nullopt},
        {"deleteProduct",
         {{"id", 5}},
         "POST",
         "product/destroy",
         R"({"data":{"id":5}})",
         true,
         std::nullopt,
         std::nullopt},
        {"getProductFamily",
         {{"name", "F"}},
         "GET",
         "family/view",
         "name=F",
         true,
         Plain::array({Record("family", 6)}),
         "1"},
        {"getProductAttach",
         {{"productid", 5}},
         "GET",
         "productattach/view",
         "productid=5",
         true,
         Plain::array({Record("productattach", 7)}),
         std::nullopt},
        {"getProductLimitBySession",
         {{"id", 5}},
         "POST",
         "product/view",
         R"({"data":{"id":5}})",
         true,
         product,
         std::nullopt},
        {"getLimitByProduct",
         {{"name", "P1"}},
         "POST",
         "product/view",
         R"({"data":{"name":"P1"}})",
         true,
         product,
         std::nullopt},
        {"getFittingRangeBySession",
         {{"productid", 5}},
         "POST",
         "fittingrange/view",
         R"({"data":{"productid":5}})",
         true,
         Record("fittingrange", 8),
         std::nullopt},
        {"getFittingRangeByProduct",
         {{"id", 8}},
         "POST",
         "fittingrange/view",
         R"({"data":{"id":8}})",
         true,
         Record("fittingrange", 8),
         std::nullopt},
        // An empty list, and a query value that must reach the service as it stands.
        {"loadCustomer",
         {{"name", "a&b=c d 王"}},
         "GET",
         "customer/view",
         "name=a%26b%3Dc%20d%20%E7%8E%8B",
         true,
         Plain::array(),
         "0"},
    };
    // A set, because an action may have several rows: the 30 rows above hold 27 different names.
    std::set<std::string> covered;
    for (const auto& c : cases) {
        // The parameters are part of the trace because the action name alone does not tell the
        // rows of createUpdateCustomer apart.
        SCOPED_TRACE(std::string(c.action) + " " + c.p.dump());
        // Reset() has to come before Seed(): the ids must start from 1 again, and the check for
        // exactly one request below must not count those of earlier rows.
        server_.Reset();
        Seed();
        covered.insert(c.action);

        Json reply = Call(c.action, c.p);
        auto requests = server_.Requests();
        // Fatal, because the next line reads element 0. It also catches an action that sends a
        // second request, for example by trying again.
        ASSERT_EQ(requests.size(), 1u);
        const NetDbRequest& got = requests[0];
        EXPECT_EQ(got.method, c.method);
        std::string path = std::string("/netDatabase/remote.php/") + c.path;
        // The two methods differ in more than where the parameters travel: a GET carries them in
        // the query and goes out as HTTP/1.1, a POST carries them in the body and goes out as
        // HTTP/1.0.
        if (got.method == "GET") {
            // An empty query may reach the service with or without its "?": the same request.
            if (!(c.sent.empty() && got.target == path)) {
                // For the first row this is "/netDatabase/remote.php/customer/view?name=Ann%2FBo",
                // so the encoding is checked as sent, before any decoding by the service.
                EXPECT_EQ(got.target, path + "?" + c.sent);
            }
            EXPECT_EQ(got.version, "HTTP/1.1");
        } else {
            // The path of a POST may hold a query of its own, as "customer/destroy?act=All" does
            // with an empty body, so the whole target is compared.
            EXPECT_EQ(got.target, path);
            EXPECT_EQ(got.body, c.sent);
            EXPECT_EQ(got.version, "HTTP/1.0");
        }
        ASSERT_TRUE(reply.contains("result")) << reply.dump();
        const Json& result = reply["result"];
        EXPECT_EQ(result["success"], c.success);
        // "data" is text in every row, even when it holds a list or a number. The check is fatal
        // because get<std::string>() throws on another type.
        ASSERT_TRUE(result["data"].is_string()) << reply.dump();
        std::string data = result["data"].get<std::string>();
        if (c.data) {
            // An expected string is compared with the raw text, since a message such as "no record
            // 9" is not JSON and parse() would throw on it. Other values are parsed first, so the
            // text "100" equals the number 100.
            Plain read = c.data->is_string() ? Plain(data) : Plain::parse(data);
            EXPECT_EQ(read, *c.data) << data;
        } else {
            // With nothing to hand over the text is "", not "null" and not a missing member.
            EXPECT_EQ(data, "");
        }
        if (c.total) {
            // The total is given twice, inside "result" and beside it, and both times as text:
            // "1", not 1.
            EXPECT_EQ(result["total"], *c.total);
            EXPECT_EQ(reply["total"], *c.total);
        } else {
            EXPECT_FALSE(result.contains("total"));
            EXPECT_FALSE(reply.contains("total"));
        }
    }
    // An action added to the program without a row here makes the counts differ. Only the counts
    // are compared, not the names.
    EXPECT_EQ(covered.size(), vt::logic::NetRecordActions().size());
}

TEST_F(RecordActions, AnEmptyListIsAnsweredAsTheFrontEndReadsIt) {
    // Nothing is seeded, so the list is empty whatever the name.
    Json reply = Call("loadCustomer", {{"name", "nobody"}});
    // Compared as text to fix what the parsed comparison above cannot see: the member order, "[]"
    // as a string and the total "0" as a string in both places.
    EXPECT_EQ(vt::logic::compactJson(reply),
              R"({"result":{"success":true,"data":"[]","total":"0"},"total":"0"})");
}

TEST_F(RecordActions, TheServiceEscapedSlashIsUndoneAndTextBeforeTheJsonSkipped) {
    Seed();
    // The fault stays set for the three calls that follow, so a record, a list and a create each
    // have to get past the leading text.
    server_.SetFault(NetDbFault::TextBefore);
    Json reply = Call("getProductById", {{"id", 1}});  // nothing: id 1 is a customer
    // Finding no product is still a success; only the data is empty.
    EXPECT_EQ(reply["result"]["success"], true);
    reply = Call("loadCustomer", {{"city", "Xi'an"}});
    std::string data = reply["result"]["data"];
    // Two checks, because either alone could pass on a wrong text: the name must appear with its
    // plain slash, and the two characters backslash and slash must appear nowhere in the data.
    EXPECT_NE(data.find("Ann/Bo"), std::string::npos) << data;
    EXPECT_EQ(data.find("\\/"), std::string::npos) << data;
    // Sends a slash to the service as well; the answer is the new id, 100 after Seed(), as text.
    Json created = Call("createUpdateCustomer", {{"data", {{"name", "a/b"}}}});
    EXPECT_EQ(created["result"]["data"], "100");
}

TEST(StripToJson, KeepsTheTextFromItsFirstBrace) {
    EXPECT_EQ(TNetDataOperation::StripToJson(R"({"a":1})"), R"({"a":1})");
    // The cut is made at the first brace, not the last: the inner "{}" stays part of the result.
    EXPECT_EQ(TNetDataOperation::StripToJson("Notice: x\n{\"a\":{}}"), "{\"a\":{}}");
    // Without a brace the text comes back whole, so the caller still has the service's words and
    // not an empty string.
    EXPECT_EQ(TNetDataOperation::StripToJson("no json here"), "no json here");
    EXPECT_EQ(TNetDataOperation::StripToJson(""), "");
}

TEST(EncodeFormParams, EncodesNamesAndValuesAndWritesOtherValuesAsJson) {
    // The pairs must keep the order in which they are written here: "n" comes before "f" in the
    // result, so Json may not sort its members.
    Json p = {{"a b", "x/y"}, {"n", 5}, {"f", true}, {"o", {{"k", 1}}}};
    // A space becomes %20 and not "+". A string is encoded without quotes, while other values are
    // first written as JSON: the object becomes {"k":1} and then %7B%22k%22%3A1%7D.
    EXPECT_EQ(vt::logic::EncodeFormParams(p), "a%20b=x%2Fy&n=5&f=true&o=%7B%22k%22%3A1%7D");
    EXPECT_EQ(vt::logic::EncodeFormParams(Json::object()), "");
}

TEST_F(RecordActions, TheRequestCarriesTheServiceHeaderSet) {
    Call("loadCustomer", Json::object());
    // at(0) throws if no request arrived, which fails the test before a header is read.
    auto got = server_.Requests().at(0);
    EXPECT_EQ(got.headers["Content-Type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(got.headers["Cache-Control"], "no-cache");
    // The value repeats the header's own name and an equals sign, and so does the User-Agent
    // below; both are expected exactly like that.
    EXPECT_EQ(got.headers["Accept-Encoding"], "Accept-Encoding=gzip,deflate");
    // rfind() with position 0 tries only the start of the text, so 0 means "begins with" and the
    // rest of the value is left open.
    EXPECT_EQ(got.headers["User-Agent"].rfind("User-Agent=Mozilla/5.0 (Windows; U;", 0), 0u);
}

// An HTTP failure is answered, never left silent.
TEST_F(RecordActions, AFailingServiceIsAnsweredWithTheReason) {
    // The reason is compared with the whole of "data" below, so a text that merely begins with it
    // does not pass. For an answer that is not JSON the expected text is empty.
    struct Fault {
        NetDbFault fault;
        const char* reason;  // start of "data"
    };
    // The late answer is held back for 3 s, ten times this limit, so the client gives up first and
    // the test need not wait for the full delay.
    client_->SetTimeout(300ms);
    for (const Fault& f :
         {Fault{NetDbFault::Status500, "HTTP status 500"}, Fault{NetDbFault::NotJson, ""},
          Fault{NetDbFault::Late, "no answer within the time-out"}}) {
        SCOPED_TRACE(f.reason);
        server_.SetFault(f.fault, 3s);
        Json reply = Call("loadCustomer", Json::object());
        EXPECT_EQ(reply["result"]["success"], false);
        EXPECT_EQ(reply["result"]["data"], f.reason);
        // loadCustomer covers the GET and this one the POST; both must give the same reason for
        // the same fault.
        reply = Call("createUpdateCustomer", {{"data", {{"name", "x"}}}});
        EXPECT_EQ(reply["result"]["success"], false);
        EXPECT_EQ(reply["result"]["data"], f.reason);
    }
    // Cleared first, so that the failure below comes from the stopped service alone.
    server_.SetFault(NetDbFault::None);
    server_.Stop();  // nobody listens any more
    Json reply = Call("deleteAllSession", Json::object());
    EXPECT_EQ(reply["result"]["success"], false);
    // Which reason is given for a refused connection is left open; it only must not be empty.
    EXPECT_NE(reply["result"]["data"], "");
}

// An answer nested 600,000 deep overflowed the stack while it was copied into the reply.
TEST_F(RecordActions, ADeepAnswerIsAnsweredAsUnreadable) {
    server_.SetFault(NetDbFault::Deep);
    // Both kinds of answer are covered: loadCustomer and loadProduct hand over a list, the other
    // two a first record.
    for (const char* action :
         {"loadCustomer", "getProductById", "loadProduct", "getFittingRangeByProduct"}) {
        EXPECT_EQ(vt::logic::compactJson(Call(action, {{"id", 1}})),
                  R"({"result":{"success":false,"data":""}})")
            << action;
    }
    // An upload answers without the "result" wrapper, and here without "data" too, so its expected
    // text differs from that of the record actions.
    EXPECT_EQ(vt::logic::compactJson(Call("uploadUsersData", {{"data", {{"id", 0}}}})),
              R"({"success":false})");
}

TEST_F(RecordActions, OfflineAnswersNotNetworkWithoutARequest) {
    setenv("VELTARO_NETWORK", "offline", 1);
    // Walks the program's own table, so an action added there is tested here without a change.
    for (const auto& row : vt::logic::NetRecordActions()) {
        // One set of parameters serves all the actions: some read "data", others "id" at the top
        // level.
        Json reply = Call(row.action, {{"data", {{"id", 1}}}, {"id", 1}});
        EXPECT_EQ(vt::logic::compactJson(reply),
                  R"({"result":{"success":false,"data":"NOT_NETWORK"}})");
    }
    // The answer alone would not show that nothing was sent, so the service's list is checked
    // after the whole loop.
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(RecordActions, ARequestWithoutParametersIsDropped) {
    // The parameters are an empty array where the other calls pass an object, which counts as
    // having none.
    Json request = {{"action", "loadCustomer"}, {"session", "t"}, {"params", Json::array()}};
    // Runs the registered action directly instead of through Call(), so the exception itself
    // reaches the test. It must be thrown before anything is sent, as the next check shows.
    EXPECT_THROW((*transaction_->Actions().find("loadCustomer"))(request), std::exception);
    EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace vt::test
