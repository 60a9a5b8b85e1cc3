/*
 * Reads a legacy table by running an export program and turning its CSV output into rows.
 * ReadTable drives the steps: RunCapturing collects the program's output, ParseMdbCsv splits it
 * into records, and the header record is matched against the asked columns before values are
 * copied in the asked order. Binary columns pass through DecodeHex on the way. A program that
 * cannot start, a nonzero exit code, a missing column, a misfit row or bad hex ends in
 * LegacyReadError instead of a shortened result.
 */
#include "MdbToolsReader.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "RecordTables.h"

extern char** environ;

namespace vt::records {

namespace {

// Owns both ends of a pipe. A closed end is kept as -1, so closing early and again in the
// destructor never closes a descriptor number that has since been reused.
class Pipe {
public:
    Pipe() {
        // The dup2 copies made for the child do not carry O_CLOEXEC, so it keeps its stdout and
        // stderr while these original ends vanish at exec.
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            throw LegacyReadError(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void CloseRead() { closeFd(fds_[0]); }
    void CloseWrite() { closeFd(fds_[1]); }

private:
    static void closeFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

CapturedRun RunCapturing(const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
    Pipe out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write(), STDERR_FILENO);
    // A child that reads its input gets end-of-file at once instead of waiting on this process's
    // stdin.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    // posix_spawn takes mutable char pointers, so the arguments are copied. `copies` and `name`
    // must not change once argv points into them.
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) throw LegacyReadError("cannot start " + name + ": " + std::strerror(rc));
    // The parent has to give up its write ends before reading: while one stays open here, read
    // never reports end-of-file and the loop below would not finish.
    out.CloseWrite();
    err.CloseWrite();

    CapturedRun result;
    // Both pipes are drained together. Reading one to its end first could hang, with the child
    // blocked on the other pipe once that is full.
    pollfd fds[2] = {{out.read(), POLLIN, 0}, {err.read(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, as a hang-up may come without POLLIN; the read then
            // returns the remaining bytes or 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips entries with a negative descriptor. The Pipe still owns the real one
                // and closes it on return. An interrupted read does not get here and is tried
                // again in the next round.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code; -1 makes ReadTable treat it as a failure too.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<RowValues> ParseMdbCsv(std::string_view text) {
    std::vector<RowValues> rows;
    RowValues row;
    std::string field;
    bool quoted = false;    // the current field started with a quote
    bool inQuotes = false;  // inside the quotes now
    bool any = false;       // the current record has content
    auto endField = [&] {
        if (quoted || !field.empty()) {
            row.emplace_back(std::move(field));
        } else {
            row.emplace_back(std::nullopt);
        }
        // A moved-from string has no guaranteed content, so it is cleared before the next field.
        field.clear();
        quoted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                // A doubled quote stands for one: "a""b" gives a"b. Any other quote ends the
                // quoted part.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"' && field.empty() && !quoted) {
            quoted = inQuotes = any = true;
        } else if (c == ',') {
            endField();
            any = true;
        } else if (c == '\n' || c == '\r') {
            // CR LF counts as one line end. A blank line leaves `any` false and adds no record.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (any || !field.empty()) {
                endField();
                rows.push_back(std::move(row));
                row.clear();
            }
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // The last record may come without a line end.
    if (any || !field.empty()) {
        endField();
        rows.push_back(std::move(row));
    }
    return rows;
}

// Takes digits in pairs, in either case: "4a" gives 4 * 16 + 10 = 74. Empty text gives an empty
// string, not nullopt.
std::optional<std::string> DecodeHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

MdbToolsReader::MdbToolsReader(std::filesystem::path program) : program_(std::move(program)) {}

std::vector<RowValues> MdbToolsReader::ReadTable(const std::filesystem::path& file,
                                                 const std::string& table,
                                                 const std::vector<LegacyColumn>& columns) {
    // Binary values are asked for as hex, which DecodeHex expects, and both date formats leave out
    // the time of day.
    auto run = RunCapturing(
        program_, {"-b", "hex", "-D", "%Y-%m-%d", "-T", "%Y-%m-%d", file.string(), table});
    if (run.exitCode != 0) {
        throw LegacyReadError("cannot read table " + table + " of " + file.string() + ": " +
                              run.err);
    }
    auto records = ParseMdbCsv(run.out);
    if (records.empty())
        throw LegacyReadError("table " + table + " of " + file.string() + " has no header");

    // Columns are found by name in the header, as the old database may order them differently.
    const RowValues& header = records.front();
    std::vector<std::size_t> positions;
    for (const auto& column : columns) {
        // header.size() serves as "not found", being one past the last valid position.
        std::size_t found = header.size();
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (header[i] && EqualsIgnoreCase(*header[i], column.name)) found = i;
        }
        if (found == header.size())
            throw LegacyReadError("table " + table + " has no column " + column.name);
        positions.push_back(found);
    }

    std::vector<RowValues> rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const RowValues& record = records[r];
        // `positions` was worked out from the header, so a record of another length would give
        // shifted values or be indexed past its end.
        if (record.size() != header.size())
            throw LegacyReadError("a row of " + table + " does not fit its header");
        RowValues row;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::optional<std::string> value = record[positions[c]];
            // NULL stays NULL; just present values are decoded.
            if (value && columns[c].binary) {
                value = DecodeHex(*value);
                if (!value)
                    throw LegacyReadError("column " + columns[c].name + " of " + table +
                                          " is not binary");
            }
            row.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vt::records
