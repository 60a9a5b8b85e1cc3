/*
 * Reads and edits INI files while keeping the comments, blank lines and malformed lines it does
 * not touch. A file is parsed into a Document of classified lines that still hold their original
 * text; lookups use the decoded names and values, and writing puts the original text back. Reads
 * load the file anew on each call and fall back to defaults. Writes go through modify(), which
 * reads, changes and replaces the whole file under one lock and refuses to overwrite a file it
 * could not read.
 */
#include "platform/IniFile.h"

#include <charconv>
#include <climits>
#include <mutex>
#include <optional>

#include "FileStore.h"

namespace vt {

namespace {

using filestore::equalsNoCase;

// Strips spaces and tabs only. Text made of nothing else must return early, as there is no first
// character to count from.
std::string_view trim(std::string_view s) {
    const char* ws = " \t";
    auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

struct Line {
    enum Kind { blank, comment, section, pair, malformed };
    // The line as it stood in the file, without its line ending. serialize() writes this and not
    // the decoded fields, so spacing and quotes survive.
    std::string text;
    Kind kind = blank;
    std::string name;   // section or key
    std::string value;  // of a pair
};

Line classify(std::string text) {
    Line line;
    std::string_view t = trim(text);
    if (t.empty()) {
        line.kind = Line::blank;
    } else if (t.front() == ';' || t.front() == '#') {
        line.kind = Line::comment;
    } else if (t.front() == '[') {
        auto close = t.find(']');
        if (close == std::string_view::npos) {
            line.kind = Line::malformed;
        } else {
            line.kind = Line::section;
            // Text after the bracket is ignored for the name: "[ Main ] x" is section "Main".
            line.name = trim(t.substr(1, close - 1));
        }
    } else if (auto eq = t.find('=');
               eq != std::string_view::npos && !trim(t.substr(0, eq)).empty()) {
        // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c". A line with
        // nothing before the '=' is malformed.
        line.kind = Line::pair;
        line.name = trim(t.substr(0, eq));
        std::string_view value = trim(t.substr(eq + 1));
        // The desktop reader drops one pair of enclosing quotes.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            // Quotes go after trimming, so blanks inside them are kept. The length test above
            // stops a lone quote from matching itself.
            value = value.substr(1, value.size() - 2);
        }
        line.value = value;
    } else {
        line.kind = Line::malformed;
    }
    // Moved last, because `t` is a view into `text`.
    line.text = std::move(text);
    return line;
}

struct Document {
    std::string bom;
    std::string eol = "\n";
    std::vector<Line> lines;

    static Document parse(std::string_view content) {
        Document doc;
        if (content.substr(0, 3) == "\xEF\xBB\xBF") {
            doc.bom = content.substr(0, 3);
            content.remove_prefix(3);
        }
        // The first line ending decides for the whole file; one with mixed endings becomes uniform
        // when it is next written.
        if (auto nl = content.find('\n');
            nl != std::string_view::npos && nl > 0 && content[nl - 1] == '\r') {
            doc.eol = "\r\n";
        }
        while (!content.empty()) {
            auto nl = content.find('\n');
            std::string_view raw = content.substr(0, nl);
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            doc.lines.push_back(classify(std::string(raw)));
            // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines, and
            // serialize() ends either with a line ending.
            content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
        }
        return doc;
    }

    std::string serialize() const {
        std::string out = bom;
        for (const auto& line : lines) out += line.text + eol;
        return out;
    }

    // Calls fn(index, sectionHeaderIndex) for each line inside a section of that name.
    template <class F>
    void forEachIn(std::string_view section, F fn) const {
        // Lines before the first header belong to no section and are not visited. If a section
        // name occurs twice, both parts are.
        bool inside = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == Line::section) {
                inside = equalsNoCase(lines[i].name, section);
                if (inside) fn(i, true);
                continue;
            }
            if (inside) fn(i, false);
        }
    }

    std::optional<std::size_t> findKey(std::string_view section, std::string_view key) const {
        // The first match wins, so a later duplicate of the key is hidden from reads.
        std::optional<std::size_t> found;
        forEachIn(section, [&](std::size_t i, bool header) {
            if (!found && !header && lines[i].kind == Line::pair &&
                equalsNoCase(lines[i].name, key))
                found = i;
        });
        return found;
    }
};

Document load(const std::filesystem::path& path) {
    auto read = filestore::readWholeFile(path);
    // The desktop reader treats a file it cannot open like a missing one.
    return Document::parse(read.status == filestore::ReadStatus::ok ? read.content : "");
}

// Writes are read-modify-write of the whole file; one at a time within the process.
std::mutex writeMutex;

// `change` returns whether it altered the document; on false the file is not rewritten. A missing
// file parses as an empty document, so the first write creates it.
template <class Change>
void modify(const std::filesystem::path& path, Change change) {
    std::lock_guard lock(writeMutex);
    auto read = filestore::readWholeFile(path);
    if (read.status == filestore::ReadStatus::unreadable) {
        throw IniError("cannot read " + path.string() + " (" + read.error +
                       "); not written, to keep what it holds");
    }
    Document doc = Document::parse(read.content);
    if (!change(doc)) return;
    try {
        filestore::replaceFile(path, doc.serialize());
    } catch (const std::runtime_error& e) {
        throw IniError(e.what());
    }
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Names that would read back as something else (or split the line) are refused.
void checkNames(std::string_view section, std::string_view key) {
    if (hasLineBreak(section) || section.find(']') != std::string_view::npos ||
        trim(section) != section) {
        throw IniError("invalid INI section name \"" + std::string(section) + "\"");
    }
    // For example, key "a=b" written with value "1" would read back as key "a" with value "b=1",
    // and a key starting with ';' would turn into a comment.
    if (key.empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos ||
        trim(key) != key || key.front() == '[' || key.front() == ';' || key.front() == '#') {
        throw IniError("invalid INI key name \"" + std::string(key) + "\"");
    }
}

// Accepts decimal with an optional minus, or hex without one. The whole text must be a number, so
// "12px" gives nothing, and neither does "+5".
std::optional<int> parseInteger(std::string_view text) {
    text = trim(text);
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    int base = 10;
    // A bare "0x" is too short to count as hex and then fails as decimal at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (negative) return std::nullopt;
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // The negative range reaches one further: "-2147483648" has magnitude INT_MAX + 1 and is
        // valid. The negation runs in long long because an int cannot hold that magnitude.
        if (magnitude > static_cast<unsigned long long>(INT_MAX) + 1) return std::nullopt;
        return static_cast<int>(-static_cast<long long>(magnitude));
    }
    // Hex spells the bit pattern, so 0xFFFFFFFF is -1 as the desktop reads it.
    if (base == 16 && magnitude <= UINT_MAX)
        return static_cast<int>(static_cast<unsigned>(magnitude));
    // Also turns away hex above UINT_MAX, such as 0x100000000.
    if (magnitude > static_cast<unsigned long long>(INT_MAX)) return std::nullopt;
    return static_cast<int>(magnitude);
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    Document doc = load(path_);
    auto at = doc.findKey(section, key);
    return at ? doc.lines[*at].value : std::string(defaultValue);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int defaultValue) const {
    Document doc = load(path_);
    auto at = doc.findKey(section, key);
    if (!at) return defaultValue;
    // A value that is no integer, or out of range, gives the default just as a missing key does.
    return parseInteger(doc.lines[*at].value).value_or(defaultValue);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
    Document doc = load(path_);
    auto at = doc.findKey(section, key);
    if (!at) return defaultValue;
    const std::string& value = doc.lines[*at].value;
    if (equalsNoCase(value, "true")) return true;
    if (equalsNoCase(value, "false")) return false;
    auto number = parseInteger(value);
    // Any nonzero number is true, so "2" and "0x1" count. Other words, such as "yes", give the
    // default.
    return number ? *number != 0 : defaultValue;
}

bool IniFile::sectionExists(std::string_view section) const {
    bool found = false;
    load(path_).forEachIn(section, [&](std::size_t, bool header) { found = found || header; });
    return found;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
    return load(path_).findKey(section, key).has_value();
}

std::vector<std::string> IniFile::readSection(std::string_view section) const {
    Document doc = load(path_);
    std::vector<std::string> keys;
    doc.forEachIn(section, [&](std::size_t i, bool header) {
        if (header || doc.lines[i].kind != Line::pair) return;
        // Keys differing only in case are one key, listed under its first spelling. This matches
        // findKey, which reads the first one too.
        for (const auto& k : keys) {
            if (equalsNoCase(k, doc.lines[i].name)) return;
        }
        keys.push_back(doc.lines[i].name);
    });
    return keys;
}

std::vector<std::string> IniFile::readSections() const {
    std::vector<std::string> sections;
    for (const auto& line : load(path_).lines) {
        if (line.kind != Line::section) continue;
        bool seen = false;
        for (const auto& s : sections) seen = seen || equalsNoCase(s, line.name);
        if (!seen) sections.push_back(line.name);
    }
    return sections;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    checkNames(section, key);
    if (hasLineBreak(value)) {
        throw IniError("INI value for " + std::string(key) + " holds a line break");
    }
    modify(path_, [&](Document& doc) {
        // Classified afresh so that the text and the decoded fields agree. Replacing an existing
        // line also replaces its spelling of the key and its spacing.
        Line line = classify(std::string(key) + "=" + std::string(value));
        if (auto at = doc.findKey(section, key)) {
            doc.lines[*at] = std::move(line);
            return true;
        }
        // A new key goes after the section's last pair, before comments that lead the next one.
        std::optional<std::size_t> insertAfter;
        // True only within the first section of that name; a second one finds `insertAfter`
        // already set. With lines "[A]", "x=1", "; note", "[B]", a new key for A goes after index
        // 1, ahead of the note. A section without pairs takes it right below its header.
        bool inFirst = false;
        doc.forEachIn(section, [&](std::size_t i, bool header) {
            if (header) {
                inFirst = !insertAfter.has_value();
                if (inFirst) insertAfter = i;
            } else if (inFirst && doc.lines[i].kind == Line::pair) {
                insertAfter = i;
            }
        });
        if (insertAfter) {
            doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(*insertAfter) + 1,
                             std::move(line));
        } else {
            // No such section exists yet, so it is added at the end of the file.
            doc.lines.push_back(classify("[" + std::string(section) + "]"));
            doc.lines.push_back(std::move(line));
        }
        return true;
    });
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    // readBool takes these through its number path.
    writeString(section, key, value ? "1" : "0");
}

void IniFile::deleteKey(std::string_view section, std::string_view key) {
    modify(path_, [&](Document& doc) {
        std::vector<std::size_t> drop;
        doc.forEachIn(section, [&](std::size_t i, bool header) {
            // Collects duplicates too; removing only the first would bring the next one to light
            // in reads.
            if (!header && doc.lines[i].kind == Line::pair && equalsNoCase(doc.lines[i].name, key))
                drop.push_back(i);
        });
        for (auto it = drop.rbegin(); it != drop.rend(); ++it) {
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        return !drop.empty();
    });
}

void IniFile::eraseSection(std::string_view section) {
    modify(path_, [&](Document& doc) {
        std::vector<std::size_t> drop;
        // Takes headers and everything below them, comments included, for every section of that
        // name.
        doc.forEachIn(section, [&](std::size_t i, bool) { drop.push_back(i); });
        for (auto it = drop.rbegin(); it != drop.rend(); ++it) {
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        return !drop.empty();
    });
}

std::vector<std::string> IniFile::malformedLines() const {
    std::vector<std::string> out;
    Document doc = load(path_);
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == Line::malformed) {
            // Each line of the file has one entry, so i + 1 is its number as an editor shows it.
            out.push_back(std::to_string(i + 1) + ": " + doc.lines[i].text);
        }
    }
    return out;
}

}  // namespace vt
