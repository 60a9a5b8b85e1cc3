#include "RecordXml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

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
void AddTableElement(xmlTextWriterPtr writer, Database& db, const ExchangeTable& table) {
    check(xmlTextWriterStartElement(writer, x(table.element)), table.element);
    auto query = db.Prepare(table.exportQuery);
    while (query.Step()) {
        check(xmlTextWriterStartElement(writer, x("Row")), table.element);
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            auto value = query.Text(static_cast<int>(i));
            check(xmlTextWriterWriteAttribute(writer, x(table.columns[i].name), x(value ? value->c_str() : "")),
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

// An export never declares entities, and expanding them has no bound: the parse stops at the
// first declaration, before any of them is used.
void StopAtEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    *static_cast<bool*>(parser->_private) = true;
    xmlStopParser(parser);
}

void loadRow(xmlDocPtr doc, xmlNodePtr row, const ExchangeTable& table, ExchangeIndex index,
             StagingTables& staging) {
    RowValues values(table.columns.size());
    for (xmlAttrPtr attr = row->properties; attr != nullptr; attr = attr->next) {
        std::string name = str(attr->name);
        int column = FindColumn(table, name);
        if (column < 0) bad(std::string(table.element) + " has no column \"" + name + "\"");
        std::unique_ptr<xmlChar, void (*)(void*)> value(xmlNodeListGetString(doc, attr->children, 1),
                                                        [](void* p) { xmlFree(p); });
        values[static_cast<std::size_t>(column)] = str(value.get());
    }
    staging.AddRow(index, std::move(values));
}

}  // namespace

void WriteRecordExportXml(Database& db, const std::filesystem::path& target) {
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
        for (const auto& table : ExchangeTables()) AddTableElement(writer.get(), db, table);
        check(xmlTextWriterEndDocument(writer.get()), "end");
        check(xmlTextWriterFlush(writer.get()), "flush");
    }
    temp.commit();
}

void LoadRecordExportXml(const std::filesystem::path& file, StagingTables& staging) {
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(xmlCreateFileParserCtxt(file.c_str()),
                                                                      xmlFreeParserCtxt);
    if (!parser) bad("cannot open the XML file");
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    bool declaresEntities = false;
    parser->_private = &declaresEntities;
    parser->sax->entityDecl = StopAtEntityDeclaration;
    xmlParseDocument(parser.get());
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(parser->myDoc, xmlFreeDoc);
    parser->myDoc = nullptr;
    if (declaresEntities) bad("the file declares entities, which no record export does");
    if (!doc || !parser->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        bad("not a readable XML file" + (error != nullptr && error->message != nullptr
                                             ? std::string(": ") + error->message
                                             : std::string()));
    }
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) bad("the XML file has no root element");
    for (xmlNodePtr element = root->children; element != nullptr; element = element->next) {
        if (element->type != XML_ELEMENT_NODE) continue;
        std::string name = str(element->name);
        const ExchangeTable* table = FindExchangeTable(name);
        if (table == nullptr) bad("unknown table element \"" + name + "\"");
        auto index = static_cast<ExchangeIndex>(table - ExchangeTables().data());
        for (xmlNodePtr row = element->children; row != nullptr; row = row->next) {
            if (row->type != XML_ELEMENT_NODE) continue;
            if (str(row->name) != "Row") bad(name + " holds \"" + str(row->name) + "\" where a Row belongs");
            loadRow(doc.get(), row, *table, index, staging);
        }
    }
}

}  // namespace vt::records
