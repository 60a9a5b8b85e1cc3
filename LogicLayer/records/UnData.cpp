/*
 * Connects the data module to its database and answers export and import requests with a JSON
 * success flag. Both actions take a path from the request, make sure the connection is open, and
 * turn an exception from the transfer into a log line and a failure reply. Export hands the
 * database to the XML writer; import fills staging tables from an XML file or an old Access
 * database and merges them within one transaction. DataModuleCreate sets the database name that
 * Connect uses, so it has to run first.
 */
#include "UnData.h"

#include <exception>

#include "MdbToolsReader.h"
#include "RecordStaging.h"
#include "RecordTables.h"
#include "RecordXml.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace records = vt::records;
using nlohmann::ordered_json;

namespace {

// Success travels as a string in a one-element array, whereas Print answers with a JSON boolean in
// a plain object.
ordered_json reply(bool success) {
    return ordered_json{
        {"result", ordered_json::array({{{"success", success ? "true" : "false"}}})}};
}

// params[0].path as a file-system path; empty when the request carries none, or one holding a
// NUL character, which would cut the path short to another file.
std::string requestPath(const ordered_json& request) {
    auto params = request.find("params");
    if (params == request.end()) return {};
    // `params` may be an array, whose first element counts, or the object itself; an empty array
    // means no path.
    const ordered_json* first =
        params->is_array() ? (params->empty() ? nullptr : &(*params)[0]) : &*params;
    if (first == nullptr || !first->is_object()) return {};
    auto path = first->find("path");
    if (path == first->end() || !path->is_string()) return {};
    std::string text = path->get<std::string>();
    if (text.find('\0') != std::string::npos) return {};
    return vt::codepage::isValidUtf8(text) ? vt::codepage::utf8ToAnsi(text) : text;
}

}  // namespace

TDataModule1::TDataModule1(LogSink log, std::shared_ptr<records::LegacyDatabaseReader> legacy)
    : log_(std::move(log)), legacy_(std::move(legacy)) {
    // From here on legacy_ is never null, which lets ImportData dereference it without a check.
    if (!legacy_) legacy_ = std::make_shared<records::MdbToolsReader>();
}

void TDataModule1::DataModuleCreate(const std::string& databaseName) {
    databaseName_ = vt::paths::fromDesktop(databaseName.empty() ? "Veltaro.db" : databaseName);
    Connect();
}

records::Database* TDataModule1::UniCon() {
    return uniCon_.IsOpen() ? &uniCon_ : nullptr;
}

// Does nothing when already open, so each action can call it first. Only SqlError becomes false;
// other exceptions reach the caller.
bool TDataModule1::Connect() {
    if (uniCon_.IsOpen()) return true;
    try {
        uniCon_.Open(databaseName_);
        return true;
    } catch (const records::SqlError& e) {
        Log(std::string("database: ") + e.what());
        return false;
    }
}

void TDataModule1::Log(const std::string& line) const {
    if (log_) log_(line);
}

ordered_json TDataModule1::ExportData(const ordered_json& request) {
    std::string text = requestPath(request);
    if (text.empty()) {
        Log("exportData: the request names no usable path");
        return reply(false);
    }
    // Case is ignored: "data.XML" stays as it is, "data" becomes "data.xml".
    if (!records::EndsWithIgnoreCase(text, ".xml")) text += ".xml";
    if (!Connect()) {
        Log("exportData: no database");
        return reply(false);
    }
    try {
        records::WriteRecordExportXml(uniCon_, vt::paths::fromDesktop(text),
                                      [this](const std::string& line) { Log(line); });
    } catch (const std::exception& e) {
        Log(std::string("exportData: ") + e.what());
        return reply(false);
    }
    return reply(true);
}

ordered_json TDataModule1::ImportData(const ordered_json& request) {
    std::filesystem::path path = vt::paths::fromDesktop(requestPath(request));
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        Log("importData: no file at \"" + path.string() + "\"");
        return reply(false);
    }
    if (!Connect()) {
        Log("importData: no database");
        return reply(false);
    }
    try {
        // The transaction is declared before the staging tables and therefore outlives them. An
        // exception anywhere before Commit skips it, and that makes the import all or nothing.
        records::Transaction transaction(uniCon_);
        records::StagingTables staging(uniCon_);
        if (records::ContainsIgnoreCase(path.string(), ".MDB")) {
            records::ImportLegacyAccess(*legacy_, path, staging);
        } else {
            records::LoadRecordExportXml(path, staging);
        }
        std::size_t added = records::MergeStagedRecords(uniCon_);
        transaction.Commit();
        Log("importData: " + std::to_string(added) + " new customers from " + path.string());
    } catch (const std::exception& e) {
        Log(std::string("importData: nothing imported: ") + e.what());
        return reply(false);
    }
    return reply(true);
}
