#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "LegacyAccess.h"
#include "RecordSql.h"
#include "UnDataPrint.h"
#include "unCReport.h"

// The data module: the clinic database and the record actions of the front end.
class TDataModule1 {
public:
    using LogSink = std::function<void(const std::string&)>;

    // `legacy` reads old Access databases for the import (mdbtools when none is given).
    explicit TDataModule1(LogSink log = {},
                          std::shared_ptr<vt::records::LegacyDatabaseReader> legacy = {});

    // Opens the database named on the command line (a bare name resolves against the current
    // folder). A failure leaves the module unconnected; each record action tries again.
    void DataModuleCreate(const std::string& databaseName = "Veltaro.db");

    // "exportData": params[0].path names the file; answers {"result":[{"success":"true"|"false"}]}.
    nlohmann::ordered_json ExportData(const nlohmann::ordered_json& request);
    // "importData": params[0].path names an exchange file or an old database (".MDB" in the
    // path); all or nothing; answers {"result":[{"success":"true"|"false"}]}.
    nlohmann::ordered_json ImportData(const nlohmann::ordered_json& request);

    // The connection, for the other record actions; nullptr while unconnected.
    vt::records::Database* UniCon();

    // "print": params[0].data is the client; renders the report's PDF into "reports" of the
    // program folder and waits for the preview; answers {"result":{"success":true|false}}.
    nlohmann::ordered_json Print(const nlohmann::ordered_json& request);
    // The report's variable event: `value` answers the variable `name` for the print data.
    void rmrprtPrintGetValue(const std::string& name, std::string& value);
    void SetPrintServices(vt::records::PrintServices services);

private:
    bool Connect();
    void Log(const std::string& line) const;

    LogSink log_;
    std::shared_ptr<vt::records::LegacyDatabaseReader> legacy_;
    std::filesystem::path databaseName_;
    vt::records::Database uniCon_;
    vt::records::PrintServices print_;
    nlohmann::ordered_json printData_ = nlohmann::ordered_json::object();
    std::unique_ptr<vt::records::TfrmCReport> chartForm_;
};
