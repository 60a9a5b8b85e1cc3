#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vt::records {

class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement;

// One SQLite connection. Opening never creates a file: a clinic database that is not there is
// an error, not a new empty database.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Open(const std::filesystem::path& file);
    // Only for building fresh databases (tests, benchmarks, tools).
    void Create(const std::filesystem::path& file);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }

    void Exec(const std::string& sql);
    Statement Prepare(std::string_view sql);
    std::int64_t LastInsertId() const;
    sqlite3* Handle() const { return db_; }

private:
    void OpenWithFlags(const std::filesystem::path& file, int flags);
    sqlite3* db_ = nullptr;
};

// A prepared statement; values are always bound, never pasted into the text.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    void BindNull(int index);  // 1-based, as SQLite counts
    void Bind(int index, std::int64_t value);
    void Bind(int index, std::string_view text);
    void Bind(int index, const std::string& text) { Bind(index, std::string_view(text)); }
    void Bind(int index, const char* text) { Bind(index, std::string_view(text)); }
    void Bind(int index, const std::optional<std::string>& text);
    // Binds without a copy: `text` must stay as it is until the statement has been stepped and
    // reset.
    void BindUncopied(int index, std::string_view text);
    void ClearBindings();

    bool Step();  // true while a row is there
    void Run();   // steps to the end and resets, for statements without rows
    void Reset();

    int ColumnCount() const;
    std::string ColumnName(int index) const;  // 0-based
    bool IsNull(int index) const;
    std::int64_t Int(int index) const;
    std::optional<std::string> Text(int index) const;  // nullopt for NULL
    std::string_view View(int index) const;            // empty for NULL; valid until the next step

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& db_;
    bool open_ = true;
};

}  // namespace vt::records
