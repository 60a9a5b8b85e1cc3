/*
 * Connects the requests "exportData", "importData" and "print" to the one data module held here.
 * The handlers look the module up when they are called, so they may be registered before
 * CreateDataModule runs; before it and after ReleaseDataModule they throw. Built without
 * VT_HAVE_RECORDS, the functions do nothing and the names stay unregistered.
 */
#include "logiclayer/DatabaseActions.h"

#include <memory>

#include "logiclayer/Startup.h"
#include "logiclayer/unPublicLibrary.h"

#if VT_HAVE_RECORDS
#include "UnData.h"
#include "platform/ReportViewer.h"
#endif

namespace vt::logic {

#if VT_HAVE_RECORDS
namespace {
std::unique_ptr<TDataModule1> DataModule1;
}

void CreateDataModule(vt::EventLoop* loop) {
    DataModule1 = std::make_unique<TDataModule1>([](const std::string& line) {
        // A failed log write is swallowed, so it cannot break off the module's work.
        try {
            WriteLog(line);
        } catch (const std::exception&) {
        }
    });
    DataModule1->DataModuleCreate(DatabaseName);
    // The preview uses the loop pointer when called, so the loop must still exist then.
    DataModule1->SetPrintServices(
        {ReportLanguage, ExeFolder, InstallRoot,
         [loop](const std::filesystem::path& pdf) { vt::viewer::showModal(pdf, loop); }});
}

void ReleaseDataModule() {
    DataModule1.reset();
}

void RegisterDatabaseActions(ActionTable& table) {
    table.add("exportData", [](Json& request) -> std::optional<Json> {
        if (!DataModule1) throw std::runtime_error("the data module is not created");
        return DataModule1->ExportData(request);
    });
    table.add("importData", [](Json& request) -> std::optional<Json> {
        if (!DataModule1) throw std::runtime_error("the data module is not created");
        return DataModule1->ImportData(request);
    });
    table.add("print", [](Json& request) -> std::optional<Json> {
        if (!DataModule1) throw std::runtime_error("the data module is not created");
        return DataModule1->Print(request);
    });
}
#else
void CreateDataModule(vt::EventLoop*) {}
void ReleaseDataModule() {}
void RegisterDatabaseActions(ActionTable&) {}
#endif

}  // namespace vt::logic
