/*
 * Checks UTF-8 text and converts between code pages through iconv. The validity check, the
 * chunk-boundary search and the choice of how much bad input to skip share one lead-byte table.
 * The two ANSI helpers look up the system code page on each call and pass it to the general
 * conversion. That name comes from a mutex-guarded override first, then the environment, then
 * UTF-8.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace vt::codepage {

namespace {
std::mutex settingMutex;
std::string overrideName;

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The caller must have checked that len bytes are present from pos; nothing here tests the end of
// the text.
bool validSequence(std::string_view text, std::size_t pos, int len) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    for (int i = 1; i < len; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return false;
    }
    unsigned char lead = byte(0);
    if (len == 3) {
        if (lead == 0xE0 && byte(1) < 0xA0) return false;  // overlong
        if (lead == 0xED && byte(1) > 0x9F) return false;  // surrogates
    }
    if (len == 4) {
        if (lead == 0xF0 && byte(1) < 0x90) return false;  // overlong
        if (lead == 0xF4 && byte(1) > 0x8F) return false;  // above U+10FFFF
    }
    return true;
}

// Case, hyphens and underscores are ignored, so "utf-8", "UTF8" and "Utf_8" all match.
bool isUtf8Name(const std::string& name) {
    std::string n;
    for (char c : name) {
        if (c != '-' && c != '_')
            n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return n == "UTF8";
}
}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        int len = sequenceLength(static_cast<unsigned char>(text[pos]));
        // The length test comes before the sequence check, which would otherwise read past the end
        // of a cut sequence.
        if (len == 0 || pos + len > text.size() || !validSequence(text, pos, len)) return false;
        pos += len;
    }
    return true;
}

std::size_t completeUtf8Prefix(std::string_view text) {
    // Look back at most three bytes for a lead byte whose sequence runs past the end.
    std::size_t n = text.size();
    // Three bytes are enough, since a cut sequence of at most four bytes lacks at least one. For
    // 'a' E2 82, the second step back finds E2, which needs 3 bytes but has 2, so the answer is 1.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        unsigned char c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking
        int len = sequenceLength(c);
        if (len > static_cast<int>(back)) return n - back;
        return n;
    }
    return n;
}

std::string systemCodePage() {
    {
        std::lock_guard lock(settingMutex);
        // Returned as a copy made under the lock, so a concurrent setter cannot change the string
        // while the caller reads it.
        if (!overrideName.empty()) return overrideName;
    }
    const char* env = std::getenv("VELTARO_CODEPAGE");
    return (env != nullptr && *env != '\0') ? std::string(env) : std::string("UTF-8");
}

void setSystemCodePage(std::string name) {
    std::lock_guard lock(settingMutex);
    overrideName = std::move(name);
}

std::string convert(std::string_view text, const std::string& from, const std::string& to) {
    if (isUtf8Name(from) && isUtf8Name(to)) {
        // Valid text is returned unchanged without iconv; invalid text goes on to the loop below,
        // which puts in the '?' marks.
        if (isValidUtf8(text)) return std::string(text);
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw CodePageError("unknown code page conversion " + from + " -> " + to);
    }
    std::string out;
    // The size is only a good first guess: when output does not fit, E2BIG leads to another pass
    // that reuses the buffer.
    std::vector<char> buffer(4 * text.size() + 16);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    // An unconvertible or invalid input character becomes '?', and conversion goes on.
    while (true) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        // For empty text the null input makes this a state reset that succeeds, so the loop ends
        // on its first pass.
        std::size_t rc = iconv(cd, inLeft > 0 ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        // Appended before the result is examined, because a failing call may already have
        // converted the characters ahead of the bad one.
        out.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (errno == E2BIG) continue;
        if (errno == EILSEQ || errno == EINVAL) {
            // Skip one whole source character when its length is knowable, else one byte.
            std::size_t skip = 1;
            if (isUtf8Name(from)) {
                int len = sequenceLength(static_cast<unsigned char>(*in));
                // A valid character the target lacks is skipped whole, so F0 9F 98 80 gives one
                // '?'. Broken input goes byte by byte, so a trailing E2 82 gives two.
                if (len > 1 && static_cast<std::size_t>(len) <= inLeft &&
                    validSequence(std::string_view(in, inLeft), 0, len)) {
                    skip = static_cast<std::size_t>(len);
                }
            }
            in += skip;
            inLeft -= skip;
            out += '?';
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (inLeft == 0) break;
            continue;
        }
        iconv_close(cd);
        throw CodePageError("conversion failed " + from + " -> " + to);
    }
    // Flush any shift state.
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    // Stateful targets such as ISO-2022-JP may need a closing escape sequence here; stateless ones
    // add nothing.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    iconv_close(cd);
    return out;
}

std::string utf8ToAnsi(std::string_view text) {
    return convert(text, "UTF-8", systemCodePage());
}

std::string ansiToUtf8(std::string_view text) {
    return convert(text, systemCodePage(), "UTF-8");
}

}  // namespace vt::codepage
