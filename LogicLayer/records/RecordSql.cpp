/*
 * Wraps SQLite connections, statements and transactions in owning classes that turn error codes
 * into SqlError. A Database hands out Statements through Prepare; these are bound, stepped and
 * reset for reuse, and column values are read while Step has just returned true. Transaction
 * brackets a group of such calls on one connection and undoes them unless Commit succeeds.
 */
#include "RecordSql.h"

#include <sqlite3.h>

namespace vt::records {

namespace {
// The text comes from the connection's latest error, so this must be called before any other
// SQLite call on `db`.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw SqlError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}
}  // namespace

Database::~Database() {
    Close();
}

// Drops the previous connection first and sets db_ just on success, so a failed open leaves the
// object closed.
void Database::OpenWithFlags(const std::filesystem::path& file, int flags) {
    Close();
    sqlite3* db = nullptr;
    // One thread uses a connection at a time, so SQLite's own locking per call is not needed.
    int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails; it holds the message and still
        // has to be closed, in that order.
        std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw SqlError("cannot open " + file.string() + ": " + message);
    }
    db_ = db;
    sqlite3_extended_result_codes(db_, 1);
}

void Database::Open(const std::filesystem::path& file) {
    OpenWithFlags(file, SQLITE_OPEN_READWRITE);
}

void Database::Create(const std::filesystem::path& file) {
    OpenWithFlags(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void Database::Close() {
    if (db_ != nullptr) {
        // The v2 close waits for outstanding statements, so a Statement that outlives Close can
        // still be finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Database::Exec(const std::string& sql) {
    if (db_ == nullptr) throw SqlError("database not open");
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before SQLite's buffer is freed.
        std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw SqlError(message + " in: " + sql);
    }
}

Statement Database::Prepare(std::string_view sql) {
    if (db_ == nullptr) throw SqlError("database not open");
    return Statement(db_, sql);
}

std::int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

// The length is passed along, so `sql` needs no terminating zero. Just the first statement in the
// text is compiled. On failure SQLite leaves stmt_ null, so nothing leaks although the destructor
// will not run.
Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        fail(db, "cannot prepare " + std::string(sql));
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    // Finalizing a null statement does nothing, so the moved-from object can be destroyed.
    other.stmt_ = nullptr;
}

void Statement::BindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
}

void Statement::Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
}

void Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as concatenated strings
    // may be bound.
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        fail(db_, "bind");
    }
}

void Statement::BindUncopied(int index, std::string_view text) {
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) !=
        SQLITE_OK) {
        fail(db_, "bind");
    }
}

void Statement::Bind(int index, const std::optional<std::string>& text) {
    if (text) {
        Bind(index, std::string_view(*text));
    } else {
        BindNull(index);
    }
}

// Reset keeps the bound values; this sets them back to NULL.
void Statement::ClearBindings() {
    sqlite3_clear_bindings(stmt_);
}

bool Statement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is saved before the reset, which leaves the statement ready for another try.
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw SqlError(message + " in: " + sqlite3_sql(stmt_));
}

void Statement::Run() {
    while (Step()) {
    }
    // SQLite refuses new bindings on a stepped statement until it has been reset.
    Reset();
}

void Statement::Reset() {
    sqlite3_reset(stmt_);
}

int Statement::ColumnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::ColumnName(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name != nullptr ? name : "";
}

bool Statement::IsNull(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::int64_t Statement::Int(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

std::optional<std::string> Statement::Text(int index) const {
    if (IsNull(index)) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    // Asked after sqlite3_column_text, since a conversion to text can change the byte count. Using
    // the size also keeps embedded zero bytes.
    int size = sqlite3_column_bytes(stmt_, index);
    return std::string(text != nullptr ? text : "", static_cast<std::size_t>(size));
}

std::string_view Statement::View(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (text == nullptr) return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

Transaction::Transaction(Database& db) : db_(db) {
    // Takes the write lock up front, so a busy database shows here and not halfway through. If
    // this throws, no destructor runs and nothing is rolled back.
    db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.Exec("ROLLBACK");
        } catch (const SqlError&) {
            // SQLite may have rolled back already (for example after a full disk).
        }
    }
}

void Transaction::Commit() {
    db_.Exec("COMMIT");
    // Reached just when COMMIT succeeded; after a failed one the destructor still rolls back.
    open_ = false;
}

}  // namespace vt::records
