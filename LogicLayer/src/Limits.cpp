/*
 * Fills the process-wide limit tables from an XML file, or from the tables compiled in when the
 * file cannot be used. ReadLimitsFile has readFile collect everything in a local LimitTables and
 * then installs it in one go, so an error at any element leaves no half-read rows behind. The XML
 * helpers report a missing or malformed element as LimitsError, which ends the read and leads to
 * the built-in tables.
 */
#include "logiclayer/Limits.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "logiclayer/Startup.h"
#include "logiclayer/unPublicLibrary.h"

namespace vt::logic {

namespace {

struct BuiltInLimitRow {
    std::int32_t overGain;
    std::int32_t gains[12];
    std::int32_t preGains[4];
    std::int32_t mpo;
};
#include "LimitsBuiltIn.inc"

class LimitsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Indented XML has text nodes between its elements; without this skip they would count as rows.
xmlNode* firstElement(xmlNode* node) {
    while (node != nullptr && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

xmlNode* nextElement(xmlNode* node) {
    return firstElement(node->next);
}

// Looks only at direct children and takes the first match; a missing element throws, so callers
// never get null.
xmlNode* child(xmlNode* parent, const char* name) {
    for (xmlNode* n = firstElement(parent->children); n != nullptr; n = nextElement(n)) {
        if (std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0) return n;
    }
    throw LimitsError(std::string("no element ") + name + " in " +
                      reinterpret_cast<const char*>(parent->name));
}

// An element without content reads as an empty text. A conversion error gets the element's name in
// front, so the log tells which value was bad.
std::int32_t integer(xmlNode* node) {
    std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node), xmlFree);
    std::string text = content ? reinterpret_cast<const char*>(content.get()) : "";
    try {
        return StrToInt(text);
    } catch (const std::invalid_argument& e) {
        throw LimitsError(std::string(reinterpret_cast<const char*>(node->name)) + ": " + e.what());
    }
}

std::int32_t integer(xmlNode* parent, const char* name) {
    return integer(child(parent, name));
}

// Everything the file holds; the process-wide tables take it only once the whole file read.
struct LimitTables {
    decltype(LimitValues) values{};
    decltype(LimitPreGains) preGains{};
    decltype(LimitMPO) mpo{};
    decltype(LimitProducts) products{};
    bool disabled = false;
};

void readFile(const std::filesystem::path& path, LimitTables& t) {
    // NONET keeps the parser from fetching anything over the network; libxml2's own messages are
    // off because ReadLimitsFile logs the failure.
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadFile(
        path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) throw LimitsError("cannot read " + path.string());
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) throw LimitsError("empty document");
    t.disabled = integer(root, "disable") != 0;

    int row = 0;
    // Elements are taken by position, whatever their names. Rows beyond 81 are ignored, and a
    // shorter list leaves the remaining rows zero.
    for (xmlNode* v = firstElement(child(root, "Values")->children); v != nullptr && row < 81;
         v = nextElement(v), ++row) {
        auto& values = t.values[row];
        // Column 0 holds OverGain and columns 1 to 12 hold g1 to g12, the same layout as in
        // builtIn.
        values[0] = integer(v, "OverGain");
        xmlNode* gain = child(v, "Gain");
        for (int g = 1; g <= 12; ++g) values[g] = integer(gain, ("g" + std::to_string(g)).c_str());
        xmlNode* pre1 = child(v, "PreGain1");
        xmlNode* pre2 = child(v, "PreGain2");
        // The order is both nt values, then both t values, not pair by pair.
        t.preGains[row] = {integer(pre1, "nt"), integer(pre2, "nt"), integer(pre1, "t"),
                           integer(pre2, "t")};
        t.mpo[row] = integer(v, "MPO");
    }
    row = 0;
    for (xmlNode* p = firstElement(child(root, "Products")->children); p != nullptr && row < 501;
         p = nextElement(p), ++row) {
        t.products[row] = {integer(p, "PID"), integer(p, "VID"), integer(p, "TID")};
    }
}

// The built-in tables alone: rows past them stay zero.
LimitTables builtIn() {
    LimitTables t;
    for (int row = 0; row < 41; ++row) {
        const auto& b = kBuiltInValues[row];
        t.values[row][0] = b.overGain;
        for (int g = 0; g < 12; ++g) t.values[row][g + 1] = b.gains[g];
        for (int k = 0; k < 4; ++k) t.preGains[row][k] = b.preGains[k];
        t.mpo[row] = b.mpo;
    }
    for (int row = 0; row < 71; ++row) t.products[row] = kBuiltInProducts[row];
    return t;
}

void install(const LimitTables& t) {
    LimitValues = t.values;
    LimitPreGains = t.preGains;
    LimitMPO = t.mpo;
    LimitProducts = t.products;
    LimitsDisabled = t.disabled;
}

}  // namespace

void ClearLimits() {
    LimitValues = {};
    LimitPreGains = {};
    LimitMPO = {};
    LimitProducts = {};
    LimitsDisabled = false;
}

bool ReadLimitsFile(const std::filesystem::path& path) {
    // A file that breaks off midway must not mix its rows with the built-in ones: a product of
    // the file could end up with another product's limits.
    LimitTables tables;
    try {
        readFile(path, tables);
        install(tables);
        return true;
    } catch (const std::exception& e) {
        // A log that cannot be written must not keep the built-in tables from being installed.
        try {
            WriteLog("read xml fail");
            WriteLog(
                std::string(" Limits.xml: ") + e.what() +
                "; the built-in limit tables apply (the file is read from the current folder)");
        } catch (const std::exception&) {
        }
        install(builtIn());
        return false;
    }
}

}  // namespace vt::logic
