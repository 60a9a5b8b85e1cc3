/*
 * Finds where the running program's ELF image ends and unpacks the tar stream that follows it.
 * zlib reads the stream, and each entry passes through as a 512-byte header, its data and padding
 * up to the next block. Extended-header entries produce no file but supply a long name for the
 * entry after them. Names are checked before anything is written, and each file is completed under
 * a temporary name first. Entries are handled as they arrive, so a failure midway leaves the
 * earlier ones in the folder.
 */
#include "PayloadArchive.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace vt::payload {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 512;

// The ELF image ends with its section header table; what follows is the archive.
std::optional<std::uint64_t> elfEnd(std::ifstream& in) {
    Elf64_Ehdr header{};
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
    // The identification bytes sit at the same place in both classes, but later fields differ in
    // width, so a 32-bit header is read again into its own struct.
    if (header.e_ident[EI_CLASS] == ELFCLASS32) {
        Elf32_Ehdr small{};
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(&small), sizeof small)) return std::nullopt;
        return std::uint64_t{small.e_shoff} + std::uint64_t{small.e_shnum} * small.e_shentsize;
    }
    // The count is widened before multiplying, as two 16-bit values could overflow an int. A table
    // at 10000 with 30 entries of 64 bytes ends at 11920.
    return header.e_shoff + std::uint64_t{header.e_shnum} * header.e_shentsize;
}

// Reads up to the first NUL, blank or non-octal character: "0000644" gives 420, which is mode
// 0644. A field with no leading digit gives 0.
std::uint64_t octal(const char* field, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size && field[i] != '\0' && field[i] != ' '; ++i) {
        if (field[i] < '0' || field[i] > '7') break;
        value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    }
    return value;
}

// A name that fills its field has no closing NUL, so the length is bounded by the field.
std::string text(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

// The "path" record of a pax extended header, if any.
std::optional<std::string> paxPath(const std::string& records) {
    std::size_t at = 0;
    std::optional<std::string> path;
    while (at < records.size()) {
        std::size_t space = records.find(' ', at);
        if (space == std::string::npos) break;
        std::size_t length = 0;
        auto [end, ec] = std::from_chars(records.data() + at, records.data() + space, length);
        // Each record is "length key=value" plus a newline, and the length counts all of it, its
        // own digits included: "17 path=docs/a.b" with its newline is 17 bytes. A length that
        // covers no more than the digits and the blank is refused, since the subtraction below
        // would wrap. A malformed record ends the scan but keeps a path already found.
        if (ec != std::errc() || end != records.data() + space || length <= space - at + 1 ||
            at + length > records.size()) {
            break;
        }
        // Leaves out the newline: with at 0, space 2 and length 17, this takes 13 characters from
        // position 3.
        std::string record = records.substr(space + 1, at + length - space - 2);
        // A later path record replaces an earlier one.
        if (record.rfind("path=", 0) == 0) path = record.substr(5);
        at += length;
    }
    return path;
}

// A relative path that stays inside the target folder; empty for the archive's own root.
std::optional<fs::path> safeRelative(const std::string& name) {
    // Normalising first folds "a/../b" into "b", so a ".." that remains really climbs above the
    // start.
    fs::path path = fs::path(name).lexically_normal();
    if (path.is_absolute()) return std::nullopt;
    fs::path clean;
    for (const auto& part : path) {
        if (part == "..") return std::nullopt;
        if (part != "." && !part.empty()) clean /= part;
    }
    return clean;
}

bool writeFile(const fs::path& target, const std::vector<char>& data, mode_t mode,
               std::string& error) {
    // A fresh file renamed over the old one: a link in its place is replaced, never written
    // through, and a running program of that name keeps its image.
    fs::path temporary = target;
    // Staying in the target's own folder keeps the rename within one file system.
    temporary += ".unpacking";
    ::unlink(temporary.c_str());
    // O_EXCL needs the name to be free, which is why a leftover is unlinked first. The file stays
    // private to its owner until the data is complete.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // The mask drops set-id bits and write access for group and others: 0777 becomes 0755 and 0666
    // becomes 0644. Setting the mode explicitly also keeps the umask out of it.
    bool ok = done == data.size() && ::fchmod(fd, mode & 0755) == 0;
    // close stands first so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target.string() + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Reads the compressed archive from where the program's image ends.
class ArchiveStream {
public:
    ArchiveStream(const fs::path& program, std::uint64_t offset) {
        int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        // gzdopen starts at the descriptor's current position, hence the seek before it. On
        // success the descriptor belongs to file_ and gzclose closes it; otherwise it is closed
        // here and file_ stays null.
        if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ||
            (file_ = ::gzdopen(fd, "rb")) == nullptr) {
            ::close(fd);
        }
    }
    ~ArchiveStream() {
        if (file_ != nullptr) ::gzclose(file_);
    }
    ArchiveStream(const ArchiveStream&) = delete;
    ArchiveStream& operator=(const ArchiveStream&) = delete;

    // Succeeds only with the full size, so a short stream is a failure, while a size of 0 succeeds
    // at once. gzread hands data that is not gzip through unchanged, which is how a plain tar
    // works too.
    bool read(char* data, std::uint64_t size) {
        while (file_ != nullptr && size > 0) {
            // gzread reports its count as an int, so requests are kept to 1 GiB.
            unsigned chunk = static_cast<unsigned>(std::min<std::uint64_t>(size, 1u << 30));
            int n = ::gzread(file_, data, chunk);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::uint64_t>(n);
        }
        return size == 0;
    }

private:
    gzFile file_ = nullptr;
};

}  // namespace

bool extractAppendedArchive(const fs::path& program, const fs::path& folder, std::string& error) {
    std::optional<std::uint64_t> start;
    {
        std::ifstream in(program, std::ios::binary);
        if (in) start = elfEnd(in);
    }
    if (!start) {
        error = "cannot read the program image of " + program.string();
        return false;
    }
    ArchiveStream in(program, *start);
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::optional<std::string> longName;
    bool any = false;
    while (true) {
        std::array<char, kBlock> header{};
        if (!in.read(header.data(), kBlock)) break;
        // A header starting with NUL marks the end of the archive. Before any entry it means there
        // is no archive, and the error below is given.
        if (header[0] == '\0') {
            if (any) return true;
            break;
        }
        const std::uint64_t size = octal(&header[124], 12);
        const char type = header[156];
        // Sizes above 16 GiB are refused before the buffer for the whole entry is allocated.
        if (size > (std::uint64_t{1} << 34)) break;
        std::vector<char> data(size);
        std::array<char, kBlock> padding{};
        // The outer remainder turns a full block into none: 700 bytes need 324 of padding, 1024
        // need 0.
        const std::uint64_t padded = (kBlock - size % kBlock) % kBlock;
        if (!in.read(data.data(), size) || !in.read(padding.data(), padded)) break;
        any = true;
        if (type == 'x') {
            longName = paxPath(std::string(data.begin(), data.end()));
            continue;
        }
        if (type == 'L') {
            // The name is this entry's data, and text stops at its closing NUL.
            longName = text(data.data(), data.size());
            continue;
        }
        if (type == 'g') continue;
        std::string name = text(&header[0], 100);
        if (std::string prefix = text(&header[345], 155); !prefix.empty()) {
            name = prefix + "/" + name;
        }
        // The long name takes precedence over the header's fields and is then cleared, so that it
        // applies to one entry only.
        if (longName) name = *longName;
        longName.reset();
        auto relative = safeRelative(name);
        if (!relative) {
            error = "the archive names a path outside its folder: " + name;
            return false;
        }
        fs::path target = folder / *relative;
        if (type == '5') {
            fs::create_directories(target, ec);
        } else if (type == '0' || type == '\0' || type == '7') {
            // An archive may list a file without its folder, so the parent is made here; if that
            // fails, writeFile reports it.
            fs::create_directories(target.parent_path(), ec);
            auto mode = static_cast<mode_t>(octal(&header[100], 8));
            if (!writeFile(target, data, mode, error)) return false;
        } else {
            error = "the archive holds an entry of a kind not unpacked here: " + name;
            return false;
        }
    }
    // Reached when a read falls short, the first header is empty or a size is over the limit.
    error = "the archive behind " + program.string() + " is missing or cut short";
    return false;
}

}  // namespace vt::payload
