/*
 * Gives the application its settings from two stores, an INI file and an optional XML file.
 * Constructing the object creates the INI file when it is missing and loads the XML document, if
 * there is one, into a tree that the object owns. INI reads and writes are passed on to the
 * wrapped INI object. XML reads look only at the tree, while an XML write changes the tree and
 * then saves the whole document.
 */
#include "logiclayer/unConfig.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <stdexcept>

#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace {
// Looks at direct children only and skips text and comment nodes. Of several elements with the
// same name the first one wins, and a null parent gives null.
xmlNode* ChildElement(xmlNode* parent, const std::string& name) {
    for (xmlNode* n = parent ? parent->children : nullptr; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) return n;
    }
    return nullptr;
}

// The result points into the string's own buffer, so it must not outlive or be kept across changes
// to that string.
const xmlChar* XmlText(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}
}  // namespace

void TCfgInfo::DocFree::operator()(_xmlDoc* doc) const {
    xmlFreeDoc(doc);
}

// The install root is the parent of the program folder: /opt/app/bin leads to
// /opt/app/video/config.xml.
TCfgInfo::TCfgInfo(const std::filesystem::path& iniFileName)
    : TCfgInfo(iniFileName, vt::paths::programFolder().parent_path()) {}

TCfgInfo::TCfgInfo(const std::filesystem::path& iniFileName,
                   const std::filesystem::path& installRoot)
    : XmlPath(installRoot / "video" / "config.xml"), ini_(iniFileName) {
    std::error_code ec;
    if (!std::filesystem::exists(iniFileName, ec)) {
        std::ofstream create(iniFileName, std::ios::binary);
        if (!create) throw vt::IniError("cannot create " + iniFileName.string());
    }
    if (std::filesystem::exists(XmlPath, ec)) {
        // Parser messages are silenced here, so the check below is what reports a document that is
        // broken or has no root element.
        xmlDoc_.reset(xmlReadFile(XmlPath.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!xmlDoc_ || xmlDocGetRootElement(xmlDoc_.get()) == nullptr)
            throw std::runtime_error("cannot read " + XmlPath.string());
        XmlMode = true;
    }
}

TCfgInfo::~TCfgInfo() = default;

std::string TCfgInfo::ReadString(const std::string& section, const std::string& ident) const {
    return ini_.readString(section, ident, "");
}

int TCfgInfo::ReadInteger(const std::string& section, const std::string& ident) const {
    return ini_.readInteger(section, ident, -1);
}

void TCfgInfo::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
    ini_.writeString(section, ident, value);
}

std::string TCfgInfo::ReadXmlValue(const std::string& name) const {
    if (!xmlDoc_) return {};
    xmlNode* node = ChildElement(xmlDocGetRootElement(xmlDoc_.get()), name);
    if (node == nullptr) return {};
    // libxml2 returns an allocated copy that the caller must release with xmlFree.
    std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node), xmlFree);
    if (!content) return {};
    return vt::codepage::utf8ToAnsi(reinterpret_cast<const char*>(content.get()));
}

void TCfgInfo::WriteXmlValue(const std::string& name, const std::string& value) {
    if (!xmlDoc_) throw std::runtime_error(XmlPath.string() + " is not in use");
    xmlNode* root = xmlDocGetRootElement(xmlDoc_.get());
    std::string text = vt::codepage::ansiToUtf8(value);
    xmlNode* node = ChildElement(root, name);
    if (node == nullptr) {
        xmlNewTextChild(root, nullptr, XmlText(name), XmlText(text));
    } else {
        // xmlNodeSetContent expects escaped text, unlike xmlNewTextChild above, which escapes for
        // itself. Without this step an ampersand in the value would be read as the start of an
        // entity reference.
        std::unique_ptr<xmlChar, decltype(xmlFree)> escaped(
            xmlEncodeSpecialChars(xmlDoc_.get(), XmlText(text)), xmlFree);
        xmlNodeSetContent(node, escaped.get());
    }
    const char* encoding =
        xmlDoc_->encoding ? reinterpret_cast<const char*>(xmlDoc_->encoding) : "UTF-8";
    if (xmlSaveFileEnc(XmlPath.c_str(), xmlDoc_.get(), encoding) < 0)
        throw std::runtime_error("cannot write " + XmlPath.string());
}
