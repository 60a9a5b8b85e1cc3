/*
 * Holds the description of the record exchange that export and import both work from, plus the
 * text helpers that match names and read numbers. The export runs each table's query and writes
 * one attribute per listed column. The import resolves element and attribute names through
 * FindExchangeTable and FindColumn, and the positions found there decide where a value lands in a
 * row. The descriptions are built on first use and never change afterwards. CreateClinicTables
 * stands apart from them: it creates the tables that the export queries read.
 */
#include "RecordTables.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "RecordSql.h"

namespace vt::records {

namespace {
// The cast matters because std::tolower is undefined for negative values other than EOF, and a
// UTF-8 byte from 0x80 up is negative where char is signed.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
}  // namespace

// The list is a function-local static, so its first use initializes it safely even when the
// parsing and the staging thread arrive together. Callers keep pointers into it and subtract
// data() to get a table's index, so it must stay one contiguous, unchanging vector.
const std::vector<ExchangeTable>& ExchangeTables() {
    // The order of entries must match ExchangeIndex, since rows are addressed by position, and the
    // XML reader keeps a fixed array of six column caches. Within an entry, the query's select
    // list and the column list must agree one for one: the export takes result column i as the
    // value of columns[i], so swapping two in only one place would write values under the wrong
    // names. The audiogram and fitting record queries join the link tables and so give one row per
    // link: a record linked twice appears twice.
    static const std::vector<ExchangeTable> tables = {
        {"T_Customer",
         "T_customer",
         "CREATE TABLE T_customer(id int,first_name text,last_name text,birthday text,sex "
         "int,country text,"
         "city text,address text,zip_code text,telephone text,email text,ha_experience "
         "text,comment text,"
         "create_time text,update_time text, photo text)",
         "select "
         "id,first_name,last_name,birthday,sex,country,city,address,zip_code,telephone,email,"
         "ha_experience,comment,create_time,update_time,photo from customer",
         {{"id", true},
          {"first_name", false},
          {"last_name", false},
          {"birthday", false},
          {"sex", true},
          {"country", false},
          {"city", false},
          {"address", false},
          {"zip_code", false},
          {"telephone", false},
          {"email", false},
          {"ha_experience", false},
          {"comment", false},
          {"create_time", false},
          {"update_time", false},
          {"photo", false}}},
        {"T_Session",
         "T_session",
         "CREATE TABLE T_session(id int,customer_id int,left_product_id int,left_product_sn "
         "varchar(255),"
         "right_product_id int,right_product_sn varchar(255),comment varchar(255),create_time "
         "varchar(255),"
         "update_time varchar(255))",
         "select s.id, "
         "s.customer_id,s.left_product_id,s.left_product_sn,s.right_product_id,s.right_product_sn,"
         "s.comment,s.create_time,s.update_time from session s,customer c where s.customer_id= "
         "c.id ",
         {{"id", true},
          {"customer_id", true},
          {"left_product_id", true},
          {"left_product_sn", false},
          {"right_product_id", true},
          {"right_product_sn", false},
          {"comment", false},
          {"create_time", false},
          {"update_time", false}}},
        {"T_session_fitting_record",
         "T_session_fitting_record",
         "CREATE TABLE T_session_fitting_record(session_id int,fitting_record_id int,channel int)",
         "select r.session_id,r.fitting_record_id,r.channel from session_fitting_record r,session "
         "s "
         "where r.session_id=s.id",
         {{"session_id", true}, {"fitting_record_id", true}, {"channel", true}}},
        {"T_session_audiogram",
         "T_session_audiogram",
         "CREATE TABLE T_session_audiogram(session_id int,audiogram_id int,channel int)",
         "select a.session_id,a.audiogram_id,a.channel from session_audiogram a,session s where "
         "a.session_id=s.id",
         {{"session_id", true}, {"audiogram_id", true}, {"channel", true}}},
        {"T_audiogram",
         "T_audiogram",
         "CREATE TABLE T_audiogram(id int,type varchar(255),data text,create_time varchar(255),"
         "update_time varchar(255))",
         "select f.id,f.type,f.data,f.create_time,f.update_time from session_audiogram a,audiogram "
         "f "
         "where f.id=a.audiogram_id",
         {{"id", true},
          {"type", false},
          {"data", false},
          {"create_time", false},
          {"update_time", false}}},
        {"T_fitting_record",
         "T_fitting_record",
         "CREATE TABLE T_fitting_record(id int,target_formula varchar(255),data text,create_time "
         "varchar(255),"
         "update_time varchar(255))",
         "select f.id,f.target_formula,f.data,f.create_time,f.update_time from "
         "session_fitting_record s,"
         "fitting_record f where f.id=s.fitting_record_id",
         {{"id", true},
          {"target_formula", false},
          {"data", false},
          {"create_time", false},
          {"update_time", false}}},
    };
    return tables;
}

// Compares whole names, so "t_SESSION" finds T_Session but not T_session_audiogram. The pointer
// refers to the static list and stays valid for the rest of the program.
const ExchangeTable* FindExchangeTable(std::string_view element) {
    for (const auto& table : ExchangeTables()) {
        if (EqualsIgnoreCase(table.element, element)) return &table;
    }
    return nullptr;
}

// The result is also the value's position in a RowView: "CHANNEL" in T_session_audiogram gives 2.
// Test for -1 before using it as an index; the XML reader turns it into an ImportError.
int FindColumn(const ExchangeTable& table, std::string_view name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (EqualsIgnoreCase(table.columns[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// Needs a database without these tables, as no statement says IF NOT EXISTS. The link tables
// declare no foreign keys, so the schema itself does not tie their ids to existing rows.
void CreateClinicTables(Database& db) {
    db.Exec(
        "CREATE TABLE customer(id integer primary key autoincrement, first_name text not null,"
        " last_name text not null, birthday text not null, sex integer not null, country text, "
        "city text,"
        " address text, zip_code text, telephone text, email text, ha_experience text, comment "
        "text,"
        " create_time text, update_time text, photo text);"
        "CREATE TABLE session(id integer primary key autoincrement, customer_id integer not null,"
        " left_product_id integer, left_product_sn text default '', right_product_id integer,"
        " right_product_sn text default '', comment text default '', create_time text default '',"
        " update_time text default '');"
        "CREATE TABLE audiogram(id integer primary key autoincrement, type text default 'ACL',"
        " data text not null default '', create_time text default '', update_time text default '');"
        "CREATE TABLE fitting_record(id integer primary key autoincrement, target_formula text "
        "default '',"
        " data text not null default '', create_time text default '', update_time text default '');"
        "CREATE TABLE session_audiogram(session_id integer not null, audiogram_id integer not null,"
        " channel integer not null);"
        "CREATE TABLE session_fitting_record(session_id integer not null, fitting_record_id "
        "integer not null,"
        " channel integer not null);");
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Comparing sizes first is required, not just quicker: this form of std::equal takes no end
    // for b and would read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    // The size test must come first, or the unsigned subtraction would wrap and substr would
    // throw. For "Data.XML" and ".xml", 8 - 4 leaves ".XML" to compare.
    return text.size() >= suffix.size() &&
           EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                          [](char x, char y) { return lower(x) == lower(y); });
    // An empty part counts as contained. The extra test is for empty text, where std::search
    // returns begin, which is then also end.
    return it != text.end() || part.empty();
}

std::optional<long long> ParseInteger(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit, so ptr must have reached the end:
    // "12a" stops at the "a" and is refused. Leading spaces and a plus sign are refused too, and a
    // number too large for long long sets ec instead of being cut short. Leading zeros pass, so
    // "007" gives 7.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace vt::records
