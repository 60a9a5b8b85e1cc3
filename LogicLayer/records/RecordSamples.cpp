/*
 * Fills a clinic database with made-up customers, sessions, audiograms and fitting records.
 * AddSampleCustomers prepares each insert once and reuses it in nested loops, building the JSON
 * payloads with Audiogram and Gains. Values are computed from the loop counters with no
 * randomness, so equal arguments give the same sample data. Each parent row is inserted before the
 * rows that refer to it, because its new id is read back from the connection.
 */
#include "RecordSamples.h"

#include <array>
#include <string>

namespace vt::records {
namespace {

const std::array<const char*, 6> kFirstNames = {"Anna", "Li", "Mei", "Jonas", "Wei", "Sofia"};
const std::array<const char*, 6> kLastNames = {"Berg", "Chen", "Wang", "Keller", "Zhang", "Moreau"};
const std::array<const char*, 4> kCities = {"杭州", "Shanghai", "Lyon", "Bergen"};
const std::array<int, 7> kFrequencies = {125, 250, 500, 1000, 2000, 4000, 8000};

// A sloping loss, a little steeper in the right ear and from customer to customer.
std::string Audiogram(int customer, int channel) {
    std::string items;
    for (std::size_t i = 0; i < kFrequencies.size(); ++i) {
        // Customer 3, right ear (channel 1), 500 Hz (i = 2): 15 + 2 * (5 + 3) + 5 = 36. The
        // highest level this can reach is 15 + 6 * 8 + 5 = 68.
        int level = 15 + static_cast<int>(i) * (5 + customer % 4) + channel * 5;
        items += (items.empty() ? "" : ",") + std::string("\"") + std::to_string(kFrequencies[i]) +
                 "\":" + std::to_string(level);
    }
    return std::string(R"({"pointType":"ACL_)") + (channel == 0 ? "L" : "R") + R"(","items":{)" +
           items + "}}";
}

// Builds two curves of eleven points, with gain80 6 below gain50 throughout. Customer 0 gets 8 to
// 28 and 2 to 22; the offset repeats after five customers.
std::string Gains(int customer) {
    std::string gain50, gain80;
    for (int i = 0; i < 11; ++i) {
        int g = 8 + i * 2 + customer % 5;
        gain50 += (i ? "," : "") + std::to_string(g);
        gain80 += (i ? "," : "") + std::to_string(g - 6);
    }
    return R"({"gain50":[)" + gain50 + R"(],"gain80":[)" + gain80 + "]}";
}

}  // namespace

void AddSampleCustomers(Database& db, int customers, int sessionsPerCustomer) {
    db.Exec("BEGIN");
    try {
        auto customer = db.Prepare(
            "INSERT INTO customer(first_name,last_name,birthday,sex,city,telephone,ha_experience,"
            "comment,create_time) VALUES(?,?,?,?,?,'0571-5550000','1','sample customer',"
            "'2024-01-01 09:00:00')");
        auto session = db.Prepare(
            "INSERT INTO session(customer_id,left_product_id,left_product_sn,right_product_id,"
            "right_product_sn,comment,create_time) VALUES(?,1220,?,1220,?,'fitting',"
            "'2024-01-02 10:00:00')");
        auto audiogram = db.Prepare("INSERT INTO audiogram(type,data) VALUES('ACL',?)");
        auto fitting =
            db.Prepare("INSERT INTO fitting_record(target_formula,data) VALUES('NAL-R',?)");
        auto linkAudiogram = db.Prepare("INSERT INTO session_audiogram VALUES(?,?,?)");
        auto linkFitting = db.Prepare("INSERT INTO session_fitting_record VALUES(?,?,?)");
        for (int c = 0; c < customers; ++c) {
            customer.Bind(1, kFirstNames[c % kFirstNames.size()]);
            // Six first and six last names give 36 distinct pairs. From then on the counter is
            // appended to keep names apart: customer 36 is Anna Berg36.
            customer.Bind(2, std::string(kLastNames[(c / kFirstNames.size()) % kLastNames.size()]) +
                                 (c < 36 ? "" : std::to_string(c)));
            // Years run from 1940 to 1999 and months from 1 to 9, so the fixed "0" pads the month
            // correctly. Customer 61 gets 1941-08-15.
            customer.Bind(
                3, "19" + std::to_string(40 + c % 60) + "-0" + std::to_string(1 + c % 9) + "-15");
            customer.Bind(4, std::int64_t{1 + c % 2});
            customer.Bind(5, kCities[c % kCities.size()]);
            customer.Run();
            // Has to be read before the next insert on this connection, which replaces the value.
            // The session id below is kept in a variable for the same reason.
            std::int64_t customerId = db.LastInsertId();
            for (int s = 0; s < sessionsPerCustomer; ++s) {
                session.Bind(1, customerId);
                session.Bind(2, "SN-L-" + std::to_string(10000 + c));
                session.Bind(3, "SN-R-" + std::to_string(10000 + c));
                session.Run();
                std::int64_t sessionId = db.LastInsertId();
                for (int channel = 0; channel < 2; ++channel) {
                    audiogram.Bind(1, Audiogram(c, channel));
                    audiogram.Run();
                    linkAudiogram.Bind(1, sessionId);
                    linkAudiogram.Bind(2, db.LastInsertId());
                    linkAudiogram.Bind(3, std::int64_t{channel});
                    linkAudiogram.Run();
                }
                fitting.Bind(1, Gains(c));
                fitting.Run();
                linkFitting.Bind(1, sessionId);
                linkFitting.Bind(2, db.LastInsertId());
                // A bare 0 would be ambiguous, as it also converts to the const char* overload of
                // Bind.
                linkFitting.Bind(3, std::int64_t{0});
                linkFitting.Run();
            }
        }
        db.Exec("COMMIT");
    } catch (...) {
        // The statements were declared inside the try block, so they are already finalized when
        // the rollback runs.
        db.Exec("ROLLBACK");
        throw;
    }
}

}  // namespace vt::records
