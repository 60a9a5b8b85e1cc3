#include "RecordXml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <iconv.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ReplacementFile.h"

namespace vt::records {

namespace {

constexpr const char* kEncoding = "GB2312";
// The first line of every file the export writes.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n";

const xmlChar* x(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}
std::string str(const xmlChar* text) {
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Writes the exchange document in GB2312. ASCII passes as it stands (GB2312 keeps it) and only
// runs of other characters go through iconv, so a clinic of mostly ASCII text costs a copy per
// value rather than a conversion. Escapes and references for characters GB2312 lacks are the
// ones libxml2's writer produced, so the files stay byte for byte what earlier exports wrote.
class Gb2312Writer {
public:
    explicit Gb2312Writer(vt::ReplacementFile& file) : file_(file) {
        toGb2312_ = iconv_open(kEncoding, "UTF-8");
        if (toGb2312_ == reinterpret_cast<iconv_t>(-1))
            throw ExportError("cannot start the GB2312 encoder");
        buffer_.reserve(kFlushAt + 4096);
    }
    ~Gb2312Writer() { iconv_close(toGb2312_); }
    Gb2312Writer(const Gb2312Writer&) = delete;
    Gb2312Writer& operator=(const Gb2312Writer&) = delete;

    // Markup of our own: names and punctuation, always ASCII.
    void Markup(std::string_view ascii) {
        buffer_ += ascii;
        if (buffer_.size() >= kFlushAt) Flush();
    }

    // An attribute value's text between its quotes; `column` names it in an error.
    void Escaped(std::string_view utf8, const char* column) {
        std::size_t i = 0;
        while (i < utf8.size()) {
            std::size_t plain = i;
            while (plain < utf8.size() && IsPlain(static_cast<unsigned char>(utf8[plain]))) ++plain;
            buffer_.append(utf8.data() + i, plain - i);
            i = plain;
            if (i == utf8.size()) break;
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c >= 0x80) {
                std::size_t end = i;
                while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80) ++end;
                Encode(utf8.substr(i, end - i), column);
                i = end;
                continue;
            }
            switch (c) {
                case '\n':
                    buffer_ += "&#10;";
                    break;
                case '\r':
                    buffer_ += "&#13;";
                    break;
                case '\t':
                    buffer_ += "&#9;";
                    break;
                case '"':
                    buffer_ += "&quot;";
                    break;
                case '<':
                    buffer_ += "&lt;";
                    break;
                case '>':
                    buffer_ += "&gt;";
                    break;
                default:
                    buffer_ += "&amp;";
                    break;
            }
            ++i;
        }
    }

    void Flush() {
        file_.write(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;

    // ASCII that stands in an attribute value as it is.
    static bool IsPlain(unsigned char c) {
        return c < 0x80 && c != '\n' && c != '\r' && c != '\t' && c != '"' && c != '<' &&
               c != '>' && c != '&';
    }

    // A run of non-ASCII UTF-8; a character GB2312 lacks becomes a decimal character reference.
    void Encode(std::string_view run, const char* column) {
        while (!run.empty()) {
            const std::size_t at = buffer_.size();
            buffer_.resize(at + 2 * run.size() +
                           16);  // GB2312 needs at most two bytes per character
            char* in = const_cast<char*>(run.data());
            std::size_t inLeft = run.size();
            char* out = buffer_.data() + at;
            std::size_t outLeft = buffer_.size() - at;
            const std::size_t rc = iconv(toGb2312_, &in, &inLeft, &out, &outLeft);
            buffer_.resize(buffer_.size() - outLeft);
            run.remove_prefix(run.size() - inLeft);
            if (rc != static_cast<std::size_t>(-1)) break;
            if (errno != EILSEQ)
                throw ExportError(std::string("writing the export failed at ") + column);
            const auto [codePoint, length] = DecodeUtf8(run);
            if (length == 0)
                throw ExportError(std::string("writing the export failed at ") + column);
            buffer_ += "&#" + std::to_string(codePoint) + ";";
            run.remove_prefix(length);
        }
    }

    // The first character of `text` and its length in bytes; length 0 for bytes that are no UTF-8.
    static std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        const std::size_t length = byte(0) >= 0xF0   ? 4
                                   : byte(0) >= 0xE0 ? 3
                                   : byte(0) >= 0xC0 ? 2
                                                     : 0;
        if (length == 0 || byte(0) >= 0xF8 || text.size() < length) return {0, 0};
        char32_t codePoint = byte(0) & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) return {0, 0};
            codePoint = (codePoint << 6) | (byte(i) & 0x3F);
        }
        return {codePoint, length};
    }

    vt::ReplacementFile& file_;
    iconv_t toGb2312_;
    std::string buffer_;
};

// One element under the root with a "Row" per result row, an attribute per column.
void AddTableElement(Gb2312Writer& out, Database& db, const ExchangeTable& table,
                     const std::function<void(const std::string&)>& log) {
    std::vector<std::string> openings;  // ' name="' of each column
    for (const auto& column : table.columns)
        openings.push_back(std::string(" ") + column.name + "=\"");
    out.Markup("<");
    out.Markup(table.element);
    auto query = db.Prepare(table.exportQuery);
    std::size_t rowNumber = 0;
    std::string replaced;
    while (query.Step()) {
        out.Markup(++rowNumber == 1 ? "><Row" : "<Row");
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            std::string_view value = query.View(static_cast<int>(i));
            // The import must read back what the export wrote, so nothing is left that XML forbids.
            if (HasNonXmlCharacters(value)) {
                replaced.assign(value);
                ReplaceNonXmlCharacters(replaced);
                value = replaced;
                if (log) {
                    auto id = query.Text(0);
                    log(std::string("exportData: ") + table.element + " row " +
                        std::to_string(rowNumber) + " (" + table.columns[0].name + " " +
                        id.value_or("NULL") + "): \"" + table.columns[i].name +
                        "\" held characters XML cannot carry, written as '?'");
                }
            }
            out.Markup(openings[i]);
            out.Escaped(value, table.columns[i].name);
            out.Markup("\"");
        }
        out.Markup("/>");
    }
    if (rowNumber == 0) {
        out.Markup("/>");
    } else {
        out.Markup("</");
        out.Markup(table.element);
        out.Markup(">");
    }
}

[[noreturn]] void bad(const std::string& what) {
    throw ImportError(what);
}

// The export's own files, decoded from GB2312 here in large blocks for the parser: ASCII is
// copied as it stands and only runs of two-byte characters go through iconv, which costs far
// less than libxml2's decoding of the whole input.
class Gb2312Input {
public:
    explicit Gb2312Input(const std::filesystem::path& file) : in_(file, std::ios::binary) {
        toUtf8_ = iconv_open("UTF-8", kEncoding);
        if (toUtf8_ == reinterpret_cast<iconv_t>(-1)) bad("cannot start the GB2312 decoder");
    }
    ~Gb2312Input() { iconv_close(toUtf8_); }
    Gb2312Input(const Gb2312Input&) = delete;
    Gb2312Input& operator=(const Gb2312Input&) = delete;

    // Whether `file` starts the way every export does.
    static bool IsExport(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string start(kDeclaration.size(), '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        return in && start == kDeclaration;
    }

    bool failed() const { return failed_; }

    // The parser's read callback: up to `size` bytes of UTF-8, 0 at the end, -1 on bad input.
    static int Read(void* context, char* out, int size) {
        auto& input = *static_cast<Gb2312Input*>(context);
        int done = input.Decode(out, out + size);
        if (done < 0) input.failed_ = true;
        return done;
    }
    static int Close(void*) { return 0; }

private:
    int Decode(char* const out, char* const end) {
        char* next = out;
        while (end - next >= 4) {  // room for a character however it decodes
            if (pos_ == raw_.size() && !Refill()) break;
            const char* from = raw_.data() + pos_;
            const char* const stop = raw_.data() + raw_.size();
            while (from < stop && next < end && static_cast<unsigned char>(*from) < 0x80)
                *next++ = *from++;
            const char* run = from;
            while (run < stop && static_cast<unsigned char>(*run) >= 0x80) ++run;
            char* in = const_cast<char*>(from);
            std::size_t inLeft = static_cast<std::size_t>(run - from);
            std::size_t outLeft = static_cast<std::size_t>(end - next);
            const std::size_t rc = inLeft == 0 ? 0 : iconv(toUtf8_, &in, &inLeft, &next, &outLeft);
            pos_ = static_cast<std::size_t>(in - raw_.data());
            if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            // Half a character at the end of what was read: the rest comes with the next block.
            if (errno == EINVAL && run == stop && Refill()) continue;
            return -1;
        }
        return static_cast<int>(next - out);
    }

    // Keeps what is not decoded yet and appends the next block; false at the end of the file.
    bool Refill() {
        raw_.erase(0, pos_);
        pos_ = 0;
        const std::size_t kept = raw_.size();
        raw_.resize(kept + kBlock);
        in_.read(raw_.data() + kept, static_cast<std::streamsize>(kBlock));
        raw_.resize(kept + static_cast<std::size_t>(in_.gcount()));
        return raw_.size() > kept;
    }

    static constexpr std::size_t kBlock = 1 << 16;
    std::ifstream in_;
    iconv_t toUtf8_;
    std::string raw_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// What the streaming read of an exchange document knows at a point: rows are staged as their
// elements arrive, so memory holds one row, not the document.
struct ExchangeReader {
    xmlParserCtxtPtr parser;
    std::function<void(ExchangeIndex, const RowView&)> addRow;
    int depth = 0;
    const ExchangeTable* table = nullptr;
    bool declaresEntities = false;
    std::exception_ptr failure;

    // No exception may cross the parser's C frames: the first one stops it and waits here.
    void fail(std::exception_ptr error) {
        if (!failure) failure = error;
        xmlStopParser(parser);
    }

    // Column of an attribute name; names come from the parser's dictionary, so each is looked up
    // once per table.
    int columnOf(const xmlChar* name) {
        auto& known = columns[static_cast<std::size_t>(table - ExchangeTables().data())];
        auto found = known.find(name);
        if (found != known.end()) return found->second;
        int index = FindColumn(*table, str(name));
        if (index < 0) bad(std::string(table->element) + " has no column \"" + str(name) + "\"");
        known.emplace(name, index);
        return index;
    }

    void startElement(const xmlChar* name, int attributeCount, const xmlChar** attributes) {
        ++depth;
        if (depth == 2) {
            table = FindExchangeTable(str(name));
            if (table == nullptr) bad("unknown table element \"" + str(name) + "\"");
        } else if (depth == 3) {
            if (!xmlStrEqual(name, x("Row")))
                bad(std::string(table->element) + " holds \"" + str(name) +
                    "\" where a Row belongs");
            // One row's values, pointing into the parser's attributes for as long as the row is
            // staged.
            values.assign(table->columns.size(), std::nullopt);
            // Each attribute: local name, prefix, URI, value start, value end.
            for (int i = 0; i < attributeCount; ++i) {
                const xmlChar** attribute = attributes + 5 * i;
                values[static_cast<std::size_t>(columnOf(attribute[0]))].emplace(
                    reinterpret_cast<const char*>(attribute[3]),
                    static_cast<std::size_t>(attribute[4] - attribute[3]));
            }
            addRow(static_cast<ExchangeIndex>(table - ExchangeTables().data()), values);
        }
    }

    std::array<std::unordered_map<const xmlChar*, int>, 6> columns;
    RowView values;
};

void OnStartElement(void* context, const xmlChar* name, const xmlChar*, const xmlChar*, int,
                    const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    auto& reader = *static_cast<ExchangeReader*>(context);
    if (reader.failure) return;
    try {
        reader.startElement(name, attributeCount, attributes);
    } catch (...) {
        reader.fail(std::current_exception());
    }
}

void OnEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    --static_cast<ExchangeReader*>(context)->depth;
}

// An export never declares entities, and expanding them has no bound: the parse stops at the
// first declaration, before any of them is used.
void OnEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*,
                         xmlChar*) {
    auto& reader = *static_cast<ExchangeReader*>(context);
    reader.declaresEntities = true;
    xmlStopParser(reader.parser);
}

}  // namespace

namespace {

// Length of the character XML 1.0 cannot carry at `i` (a control character other than tab, line
// feed and carriage return; U+FFFE, U+FFFF), or 0.
std::size_t NonXmlCharacterAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (byte(i) < 0x20 && byte(i) != '\t' && byte(i) != '\n' && byte(i) != '\r') return 1;
    if (byte(i) == 0xEF && i + 2 < text.size() && byte(i + 1) == 0xBF &&
        (byte(i + 2) == 0xBE || byte(i + 2) == 0xBF))
        return 3;
    return 0;
}

}  // namespace

bool HasNonXmlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (NonXmlCharacterAt(text, i) > 0) return true;
    return false;
}

bool ReplaceNonXmlCharacters(std::string& text) {
    bool replaced = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t length = NonXmlCharacterAt(text, i); length > 0) {
            text.replace(i, length, "?");
            replaced = true;
        }
    }
    return replaced;
}

void WriteRecordExportXml(Database& db, const std::filesystem::path& target,
                          const std::function<void(const std::string&)>& log) {
    // A read-only target is refused; a writable one keeps its permissions.
    vt::ReplacementFile temp(target);
    {
        Gb2312Writer out(temp);
        out.Markup(kDeclaration);
        out.Markup("<record>");
        for (const auto& table : ExchangeTables()) AddTableElement(out, db, table, log);
        out.Markup("</record>\n");
        out.Flush();
    }
    temp.commit();
}

namespace {

// Reads an exchange document, handing each row to `addRow` as it arrives.
void ParseExchangeDocument(const std::filesystem::path& file,
                           const std::function<void(ExchangeIndex, const RowView&)>& addRow) {
    // Files the export wrote are decoded by us; any other goes through libxml2's own decoding
    // of whatever encoding it declares.
    std::unique_ptr<Gb2312Input> gb2312;
    xmlParserCtxtPtr context = nullptr;
    if (Gb2312Input::IsExport(file)) {
        gb2312 = std::make_unique<Gb2312Input>(file);
        context = xmlCreateIOParserCtxt(nullptr, nullptr, Gb2312Input::Read, Gb2312Input::Close,
                                        gb2312.get(), XML_CHAR_ENCODING_NONE);
    } else {
        context = xmlCreateFileParserCtxt(file.c_str());
    }
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(context, xmlFreeParserCtxt);
    if (!parser) bad("cannot open the XML file");
    ExchangeReader reader{parser.get(), addRow};
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = OnStartElement;
    handler.endElementNs = OnEndElement;
    handler.entityDecl = OnEntityDeclaration;
    *parser->sax = handler;
    parser->userData = &reader;
    // Only the predefined entities remain to be replaced; no other may be declared.
    // What our decoder hands over is UTF-8 already, whatever the declaration says.
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOWARNING |
                                        XML_PARSE_NOERROR | (gb2312 ? XML_PARSE_IGNORE_ENC : 0));
    xmlParseDocument(parser.get());
    // The parser may keep declarations in a document of its own even without a tree.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> declarations(parser->myDoc, xmlFreeDoc);
    parser->myDoc = nullptr;
    if (reader.declaresEntities) bad("the file declares entities, which no record export does");
    if (reader.failure) std::rethrow_exception(reader.failure);
    if (gb2312 && gb2312->failed()) bad("not a readable XML file: bytes that are no GB2312 text");
    if (!parser->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        bad("not a readable XML file" + (error != nullptr && error->message != nullptr
                                             ? std::string(": ") + error->message
                                             : std::string()));
    }
}

// Rows on their way from the parsing thread to the staging one, with copies of their texts.
struct RowBatch {
    struct Value {
        bool null;
        std::size_t offset, size;  // in `text`
    };
    std::vector<std::pair<ExchangeIndex, std::size_t>> rows;  // table, first of its values
    std::vector<Value> values;
    std::string text;

    static constexpr std::size_t kRows = 256;

    void Add(ExchangeIndex table, const RowView& row) {
        rows.emplace_back(table, values.size());
        for (const auto& value : row) {
            values.push_back({!value, text.size(), value ? value->size() : 0});
            if (value) text += *value;
        }
    }
    // Row `index` as views into this batch, into `row` (kept by the caller from row to row).
    void Row(std::size_t index, RowView& row) const {
        const auto [table, first] = rows[index];
        row.clear();
        for (std::size_t i = 0; i < ExchangeTables()[table].columns.size(); ++i) {
            const Value& value = values[first + i];
            if (value.null) {
                row.emplace_back(std::nullopt);
            } else {
                row.emplace_back(std::string_view(text).substr(value.offset, value.size));
            }
        }
    }
};

// A few batches between the two threads, so that parsing runs ahead of staging by a bounded amount.
class BatchQueue {
public:
    // False once the staging side has given up.
    bool Push(RowBatch batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return batches_.size() < kBatches || stopped_; });
        if (stopped_) return false;
        batches_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }
    // The next batch; nothing once the parser has finished and every batch is taken.
    std::optional<RowBatch> Pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !batches_.empty() || finished_; });
        if (batches_.empty()) return std::nullopt;
        RowBatch batch = std::move(batches_.front());
        batches_.pop_front();
        changed_.notify_all();
        return batch;
    }
    void Finish(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = failure;
        changed_.notify_all();
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    std::exception_ptr failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    static constexpr std::size_t kBatches = 4;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RowBatch> batches_;
    bool finished_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

struct StagingStopped {};

}  // namespace

void LoadRecordExportXml(const std::filesystem::path& file, StagingTables& staging) {
    // Parsing and staging each take about half of the work, so the parser runs on a thread of
    // its own and the database stays on this one.
    xmlInitParser();
    BatchQueue queue;
    std::thread parsing([&] {
        std::exception_ptr failure;
        try {
            RowBatch batch;
            ParseExchangeDocument(file, [&](ExchangeIndex table, const RowView& row) {
                batch.Add(table, row);
                if (batch.rows.size() == RowBatch::kRows &&
                    !queue.Push(std::exchange(batch, RowBatch{})))
                    throw StagingStopped{};
            });
            if (!batch.rows.empty()) queue.Push(std::move(batch));
        } catch (...) {
            failure = std::current_exception();
        }
        queue.Finish(failure);
    });
    try {
        RowView row;
        while (auto batch = queue.Pop()) {
            for (std::size_t i = 0; i < batch->rows.size(); ++i) {
                batch->Row(i, row);
                staging.AddRow(batch->rows[i].first, row);
            }
        }
    } catch (...) {
        queue.Stop();
        parsing.join();
        throw;
    }
    parsing.join();
    // Rows before a fault in the file were staged; the fault itself ends the import.
    if (auto failure = queue.failure()) std::rethrow_exception(failure);
}

}  // namespace vt::records
