// The remote-fitting log, configuration and client as the start-up and shutdown use them.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <ctime>
#include <fstream>

#include "logiclayer/unConfig.h"
#include "logiclayer/unLog.h"
#include "logiclayer/unPTPClient.h"
#include "logiclayer/unPublicLibrary.h"
#include "platform/Clock.h"

// The log sits in the folder given as remote.log, and log_ takes its size limit from
// LogFileLimit() once, when the object is built.
TIOer::TIOer(std::filesystem::path folder)
    : file_(std::move(folder) / "remote.log"), log_(LogFileLimit()) {}

void TIOer::Write(const std::string& line) {
    std::string text;
    // TimeStamps is read anew for each line, so switching it affects the next line and leaves
    // earlier ones alone.
    if (TimeStamps) {
        auto now = std::chrono::system_clock::to_time_t(vt::clock().wallNow());
        std::tm local{};
        // localtime_r fills the caller's own struct, which matters because the stamp is built
        // before the lock is taken and two threads may be here at once.
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
        text = stamp;
    }
    text += line;
    text += "\r\n";
    // Only the write is serialised; text is local to the call and needs no lock.
    std::lock_guard lock(mutex_);
    try {
        log_.Write(file_, text);
    } catch (const std::runtime_error&) {
        // As before: a remote log that cannot be written is not the request's failure.
    }
}

namespace {
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Looks at direct children only and returns the first element with that name, stepping over text
// and comment nodes. A null parent gives null, so a document without a root needs no check in
// ReadXmlValue.
xmlNode* xmlChild(xmlNode* parent, const std::string& name) {
    for (xmlNode* n = parent ? parent->children : nullptr; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) return n;
    }
    return nullptr;
}
}  // namespace

TCfgInfo::TCfgInfo(std::filesystem::path iniPath, std::filesystem::path installRoot)
    : ini_(iniPath) {
    std::error_code ec;
    // A missing ini file is created empty. The error_code overload keeps a failing existence test
    // from throwing out of the constructor.
    if (!std::filesystem::exists(iniPath, ec)) std::ofstream(iniPath).flush();
    auto xml = installRoot / "video" / "config.xml";
    // The path is stored only if the file exists now. While it is empty, ReadXmlValue returns an
    // empty string and WriteXmlValue does nothing, even if the file appears later.
    if (std::filesystem::exists(xml, ec)) xmlPath_ = xml;
}

TCfgInfo::~TCfgInfo() = default;

std::string TCfgInfo::ReadString(const std::string& section, const std::string& key) const {
    return ini_.readString(section, key, "");
}

int TCfgInfo::ReadInteger(const std::string& section, const std::string& key) const {
    // The default passed is -1, so a caller cannot tell a missing key from a stored -1.
    return ini_.readInteger(section, key, -1);
}

void TCfgInfo::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    ini_.writeString(section, key, value);
}

std::string TCfgInfo::ReadXmlValue(const std::string& name) const {
    if (xmlPath_.empty()) return {};
    // The file is parsed again on each call, so edits made by others are seen. XML_PARSE_NONET
    // keeps the parser from fetching anything over the network.
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadFile(xmlPath_.c_str(), nullptr, XML_PARSE_NONET));
    if (!doc) return {};
    xmlNode* node = xmlChild(xmlDocGetRootElement(doc.get()), name);
    if (node == nullptr) return {};
    // xmlNodeGetContent hands over a string the caller owns, to be released with xmlFree.
    std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node), xmlFree);
    return content ? reinterpret_cast<const char*>(content.get()) : "";
}

void TCfgInfo::WriteXmlValue(const std::string& name, const std::string& value) {
    if (xmlPath_.empty()) return;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadFile(xmlPath_.c_str(), nullptr, XML_PARSE_NONET));
    if (!doc) return;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) return;
    xmlNode* node = xmlChild(root, name);
    auto text = reinterpret_cast<const xmlChar*>(value.c_str());
    if (node == nullptr) {
        // xmlNewTextChild escapes special characters itself, so the raw text is passed here.
        xmlNewTextChild(root, nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), text);
    } else {
        // xmlNodeSetContent expects text that is already escaped. Without this step a value
        // holding an ampersand would be read as the start of an entity reference.
        std::unique_ptr<xmlChar, decltype(xmlFree)> escaped(xmlEncodeSpecialChars(doc.get(), text),
                                                            xmlFree);
        xmlNodeSetContent(node, escaped.get());
    }
    xmlSaveFile(xmlPath_.c_str(), doc.get());
}

TPTPClient::TPTPClient(TIOer* log, std::string serverIP, std::int32_t serverPort,
                       std::int32_t localPort)
    : log_(log), serverIP_(std::move(serverIP)), serverPort_(serverPort), localPort_(localPort) {}

void TPTPClient::DoRemote(const std::string&, int) {
    // No peer can connect in this build, so there is never one to send to.
}
