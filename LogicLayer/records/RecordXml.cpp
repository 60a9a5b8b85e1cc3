#include "RecordXml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <array>
#include <exception>
#include <unordered_map>
#include <memory>

#include "platform/ReplacementFile.h"

namespace vt::records {

namespace {

constexpr const char* kEncoding = "GB2312";

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
std::string str(const xmlChar* text) { return text != nullptr ? reinterpret_cast<const char*>(text) : ""; }

void check(int rc, const char* what) {
    if (rc < 0) throw ExportError(std::string("writing the export failed at ") + what);
}

// One element under the root with a "Row" per result row, an attribute per column.
void AddTableElement(xmlTextWriterPtr writer, Database& db, const ExchangeTable& table,
                     const std::function<void(const std::string&)>& log) {
    check(xmlTextWriterStartElement(writer, x(table.element)), table.element);
    auto query = db.Prepare(table.exportQuery);
    std::size_t rowNumber = 0;
    while (query.Step()) {
        ++rowNumber;
        check(xmlTextWriterStartElement(writer, x("Row")), table.element);
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            std::string value = query.Text(static_cast<int>(i)).value_or("");
            // The import must read back what the export wrote, so nothing is left that XML forbids.
            if (ReplaceNonXmlCharacters(value) && log) {
                auto id = query.Text(0);
                log(std::string("exportData: ") + table.element + " row " + std::to_string(rowNumber) +
                    " (" + table.columns[0].name + " " + id.value_or("NULL") + "): \"" + table.columns[i].name +
                    "\" held characters XML cannot carry, written as '?'");
            }
            check(xmlTextWriterWriteAttribute(writer, x(table.columns[i].name), x(value.c_str())),
                  table.columns[i].name);
        }
        check(xmlTextWriterEndElement(writer), table.element);
    }
    check(xmlTextWriterEndElement(writer), table.element);
}

struct WriterDeleter {
    void operator()(xmlTextWriterPtr writer) const { xmlFreeTextWriter(writer); }
};

[[noreturn]] void bad(const std::string& what) { throw ImportError(what); }

// What the streaming read of an exchange document knows at a point: rows are staged as their
// elements arrive, so memory holds one row, not the document.
struct ExchangeReader {
    xmlParserCtxtPtr parser;
    StagingTables& staging;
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
                bad(std::string(table->element) + " holds \"" + str(name) + "\" where a Row belongs");
            // One row's values, kept from row to row so that their text keeps its room.
            values.resize(table->columns.size());
            for (auto& value : values) value.reset();
            // Each attribute: local name, prefix, URI, value start, value end.
            for (int i = 0; i < attributeCount; ++i) {
                const xmlChar** attribute = attributes + 5 * i;
                values[static_cast<std::size_t>(columnOf(attribute[0]))].emplace(
                    reinterpret_cast<const char*>(attribute[3]), static_cast<std::size_t>(attribute[4] - attribute[3]));
            }
            staging.AddRow(static_cast<ExchangeIndex>(table - ExchangeTables().data()), values);
        }
    }

    std::array<std::unordered_map<const xmlChar*, int>, 6> columns;
    RowValues values;
};

void OnStartElement(void* context, const xmlChar* name, const xmlChar*, const xmlChar*, int, const xmlChar**,
                    int attributeCount, int, const xmlChar** attributes) {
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
void OnEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    auto& reader = *static_cast<ExchangeReader*>(context);
    reader.declaresEntities = true;
    xmlStopParser(reader.parser);
}

}  // namespace

bool ReplaceNonXmlCharacters(std::string& text) {
    bool replaced = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            text[i] = '?';
            replaced = true;
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
                    static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
            text.replace(i, 3, "?");  // U+FFFE, U+FFFF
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
        xmlOutputBufferPtr out = xmlOutputBufferCreateFd(temp.fd(), nullptr);
        if (out == nullptr) throw ExportError("cannot start the XML writer");
        std::unique_ptr<xmlTextWriter, WriterDeleter> writer(xmlNewTextWriter(out));
        if (!writer) {
            xmlOutputBufferClose(out);
            throw ExportError("cannot start the XML writer");
        }
        check(xmlTextWriterStartDocument(writer.get(), "1.0", kEncoding, nullptr), "declaration");
        check(xmlTextWriterStartElement(writer.get(), x("record")), "record");
        for (const auto& table : ExchangeTables()) AddTableElement(writer.get(), db, table, log);
        check(xmlTextWriterEndDocument(writer.get()), "end");
        check(xmlTextWriterFlush(writer.get()), "flush");
    }
    temp.commit();
}

void LoadRecordExportXml(const std::filesystem::path& file, StagingTables& staging) {
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(xmlCreateFileParserCtxt(file.c_str()),
                                                                      xmlFreeParserCtxt);
    if (!parser) bad("cannot open the XML file");
    ExchangeReader reader{parser.get(), staging};
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = OnStartElement;
    handler.endElementNs = OnEndElement;
    handler.entityDecl = OnEntityDeclaration;
    *parser->sax = handler;
    parser->userData = &reader;
    // Only the predefined entities remain to be replaced; no other may be declared.
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    xmlParseDocument(parser.get());
    // The parser may keep declarations in a document of its own even without a tree.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> declarations(parser->myDoc, xmlFreeDoc);
    parser->myDoc = nullptr;
    if (reader.declaresEntities) bad("the file declares entities, which no record export does");
    if (reader.failure) std::rethrow_exception(reader.failure);
    if (!parser->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        bad("not a readable XML file" + (error != nullptr && error->message != nullptr
                                             ? std::string(": ") + error->message
                                             : std::string()));
    }
}

}  // namespace vt::records
