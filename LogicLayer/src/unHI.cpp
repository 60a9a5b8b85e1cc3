#include "logiclayer/unHI.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "logiclayer/Limits.h"
#include "logiclayer/unDeviceAction.h"
#include "platform/ReplacementFile.h"

const std::array<TProgramTypeHoles, 8> ProgramTypeHoles = {{
    {0, {}},
    {1, {5}},
    {1, {8}},
    {2, {5, 8}},
    {3, {5, 9, 10}},
    {4, {5, 8, 9, 10}},
    {5, {4, 5, 8, 9, 10}},
    {4, {4, 5, 8, 10}},
}};

namespace {

const vt::logic::LimitProduct* productRow(int ear) {
    const vt::logic::Json& config = HI.at(static_cast<std::size_t>(ear)).ConfigPA;
    std::int32_t pid = 0;
    auto it = config.find("ProductID");
    if (it != config.end() && it->is_number()) pid = vt::logic::JsonInt(*it);
    for (const auto& row : LimitProducts) {
        if (row.PID == pid) return &row;
    }
    return nullptr;
}

}  // namespace

std::int32_t GetProductVID(int ear) {
    const auto* row = productRow(ear);
    return row != nullptr ? row->VID : 0;
}

std::int32_t GetProductTID(int ear) {
    const auto* row = productRow(ear);
    return row != nullptr ? row->TID : 0;
}

std::int32_t PgTypeToDevice(std::int32_t frontEndType, std::int32_t tid) {
    const auto& row = vt::logic::HolesOfTid(tid);
    std::int32_t d = frontEndType;
    for (int i = 0; i < row.Count; ++i) {
        if (d < row.Holes[static_cast<std::size_t>(i)]) break;
        ++d;
    }
    return d;
}

std::int32_t PgTypeFromDevice(std::int32_t deviceType, std::int32_t tid) {
    const auto& row = vt::logic::HolesOfTid(tid);
    std::int32_t below = 0;
    for (int i = 0; i < row.Count; ++i) {
        std::int32_t hole = row.Holes[static_cast<std::size_t>(i)];
        if (deviceType == hole) return 0;
        if (hole < deviceType) ++below;
    }
    std::int32_t t = deviceType - below;
    return t == -1 ? 0 : t;
}

namespace vt::logic {

bool ProgramsCached(int ear, std::int32_t number) {
    const THI& hi = HI.at(static_cast<std::size_t>(ear));
    auto at = [&hi](std::int32_t n) {
        if (n < 1 || static_cast<std::size_t>(n) > hi.BasicPAList.size()) return false;
        auto it = hi.BasicPAList[static_cast<std::size_t>(n - 1)].find("Program");
        return it != hi.BasicPAList[static_cast<std::size_t>(n - 1)].end() && *it == n;
    };
    if (number != 0) return at(number);
    if (hi.ProgramCount < 1) return false;
    for (std::int32_t n = 1; n <= hi.ProgramCount; ++n)
        if (!at(n)) return false;
    return true;
}

}  // namespace vt::logic

std::string ReadPgType(int ear, int index) {
    const auto& list = HI.at(static_cast<std::size_t>(ear)).BasicPAList;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        throw std::out_of_range("program " + std::to_string(index + 1) + " is not cached");
    }
    const vt::logic::Json& pgType = list[static_cast<std::size_t>(index)].at("PgType");
    return pgType.is_string() ? pgType.get<std::string>() : pgType.dump();
}

bool CopyFileByStream(const std::filesystem::path& source, const std::filesystem::path& target) {
    // Only a regular file: a FIFO without a writer would block the program, a device fill the
    // disk. The type is asked before opening, and again of what was opened.
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const std::unique_ptr<const int, void (*)(const int*)> closer(
        &fd, [](const int* f) { ::close(*f); });
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::error_code ec;
    if (std::filesystem::equivalent(source, target, ec)) return false;
    try {
        // The target changes only once the whole copy is there.
        vt::ReplacementFile out(target);
        char buffer[64 * 1024];
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            out.write(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        out.commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace vt::logic {

const TProgramTypeHoles& HolesOfTid(std::int32_t tid) {
    if (tid < 0 || tid >= static_cast<std::int32_t>(ProgramTypeHoles.size()))
        return ProgramTypeHoles[0];
    return ProgramTypeHoles[static_cast<std::size_t>(tid)];
}

int LimitRow(int ear) {
    if (LimitsDisabled) return 0;
    std::int32_t vid = GetProductVID(ear);
    // A VID beyond the tables would read outside them; such a product gets no limits.
    if (vid < 0 || vid >= static_cast<std::int32_t>(LimitValues.size())) return 0;
    return vid;
}

void ResetDeviceState() {
    ResetChannelInfo();
    SelectedSide = 0;
    ProgramLimitExempt = {};
    MpoZeroMode = false;
}

}  // namespace vt::logic
