#include "RecordXml.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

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

// A temporary file beside the target, removed unless it was moved into place.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& target) {
        static std::atomic<unsigned> counter{0};
        path_ = target;
        path_ += ".~" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) throw ExportError("cannot create " + path_.string() + ": " + std::strerror(errno));
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!moved_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    void MoveTo(const std::filesystem::path& target) {
        bool synced = ::fsync(fd_) == 0;
        bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!synced || !closed) throw ExportError("cannot write " + path_.string() + ": " + std::strerror(errno));
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            throw ExportError("cannot replace " + target.string() + ": " + std::strerror(errno));
        }
        moved_ = true;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool moved_ = false;
};

[[noreturn]] void bad(const std::string& what) { throw ImportError(what); }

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
    TempFile temp(target);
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
    temp.MoveTo(target);
}

void LoadRecordExportXml(const std::filesystem::path& file, StagingTables& staging) {
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
        xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR),
        xmlFreeDoc);
    if (!doc) {
        const xmlError* error = xmlGetLastError();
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
