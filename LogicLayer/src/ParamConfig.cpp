// The persisted parameter-set file "LogicLayer/config": a header line "type<TAB>PName<TAB>PValue"
// and one record per line. "PValue" is the product's lenient JSON: a leading comment, names in
// single quotes, members without values.
#include <fstream>

#include "logiclayer/unPublicLibrary.h"

namespace vt::logic {

namespace {

// A recursive-descent reader around one cursor, pos_, that only moves forward. The caller takes
// one value() and then calls end(), which accepts nothing but blanks and comments behind it.
// Whatever does not fit goes to fail(), which throws, so no half-read result gets out.
class LenientReader {
public:
    explicit LenientReader(std::string_view text) : text_(text) {}

    // Parses one value; objects come back with their member names (values are not kept).
    Json value() {
        blanks();
        if (peek() == '{') return object();
        if (peek() == '[') {
            skipNested('[', ']');
            return nullptr;
        }
        if (peek() == '\'' || peek() == '"') return quoted();
        std::size_t start = pos_;
        while (pos_ < text_.size() &&
               std::string_view(",}] \t\r\n").find(text_[pos_]) == std::string_view::npos)
            ++pos_;
        if (start == pos_) fail("a value");
        // A bare word or number comes back as its text: "true," yields the string "true" and
        // leaves the comma for the caller.
        return std::string(text_.substr(start, pos_ - start));
    }

    void end() {
        blanks();
        if (pos_ != text_.size()) fail("the end of the text");
    }

private:
    Json object() {
        Json result = Json::object();
        ++pos_;  // '{'
        while (true) {
            blanks();
            if (peek() == '}') {
                ++pos_;
                return result;
            }
            std::string name = quoted();
            blanks();
            if (peek() != ':') fail("':'");
            ++pos_;
            blanks();
            // A member may have nothing after its colon: {'a':,'b':{}} gives a null for a and an
            // empty object for b.
            Json member = (peek() == ',' || peek() == '}') ? Json(nullptr) : value();
            // Scalars and arrays are read only to move the cursor past them. A repeated name
            // overwrites the earlier one.
            result[name] = member.is_object() ? member : Json(nullptr);
            blanks();
            // After the comma the loop starts again and accepts a '}', so a trailing comma is
            // allowed.
            if (peek() == ',') {
                ++pos_;
            } else if (peek() != '}') {
                fail("',' or '}'");
            }
        }
    }

    // There are no escapes: the text ends at the next quote of the kind that opened it, and the
    // cursor is left just behind that quote.
    std::string quoted() {
        char quote = peek();
        if (quote != '\'' && quote != '"') fail("a quoted name");
        std::size_t start = ++pos_;
        while (pos_ < text_.size() && text_[pos_] != quote) ++pos_;
        if (pos_ >= text_.size()) fail("a closing quote");
        return std::string(text_.substr(start, pos_++ - start));
    }

    // The cursor must stand on the opening bracket, or the loop ends after one character. For
    // "[1,[2]]" the depth runs 1, 2, 1, 0.
    void skipNested(char open, char close) {
        int depth = 0;
        do {
            if (pos_ >= text_.size()) fail(std::string(1, close));
            if (text_[pos_] == open)
                ++depth;
            else if (text_[pos_] == close)
                --depth;
            ++pos_;
        } while (depth > 0);
    }

    void blanks() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "/*") {
                auto close = text_.find("*/", pos_ + 2);
                if (close == std::string_view::npos) fail("the end of a comment");
                pos_ = close + 2;
            } else {
                return;
            }
        }
    }

    // The '\0' returned at the end matches no expected character, so callers can test it without a
    // bounds check.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    [[noreturn]] void fail(const std::string& expected) const {
        throw LoadParamConfigError("parameter set: expected " + expected + " at offset " +
                                   std::to_string(pos_));
    }

    // Only a view: the caller's text must outlive the reader.
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

// Returns the names directly under the top-level member key, each with a null value. Deeper levels
// are dropped: for key K, {'K':{'a':1,'b':{'c':}}} gives a and b, but not c.
Json ReadLenientNameSet(std::string_view text, std::string_view key) {
    LenientReader reader(text);
    Json root = reader.value();
    reader.end();
    if (!root.is_object() || !root.contains(std::string(key)) ||
        !root[std::string(key)].is_object()) {
        throw LoadParamConfigError("parameter set holds no object '" + std::string(key) + "'");
    }
    Json names = Json::object();
    for (const auto& member : root[std::string(key)].items()) names[member.key()] = nullptr;
    return names;
}

std::vector<ParamConfigRecord> ReadParamConfigFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadParamConfigError("cannot open " + path.string());
    std::vector<ParamConfigRecord> records;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        auto tab1 = line.find('\t');
        auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos)
            throw LoadParamConfigError(path.string() + ": a record needs three fields");
        // Only the first two tabs separate fields, so later ones stay in the value: "A\tB\tC\tD"
        // gives type A, name B and value "C\tD".
        ParamConfigRecord r{line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1),
                            line.substr(tab2 + 1)};
        if (header) {
            header = false;
            if (r.type != "type" || r.name != "PName" || r.value != "PValue") {
                throw LoadParamConfigError(path.string() + ": not a parameter-set file");
            }
            continue;
        }
        records.push_back(std::move(r));
    }
    // Still set when the file held no line other than blank ones; a file with just the header
    // passes and gives no records.
    if (header) throw LoadParamConfigError(path.string() + " is empty");
    return records;
}

}  // namespace vt::logic
