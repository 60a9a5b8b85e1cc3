#pragma once
// The clinic-database actions, present when the records library is built in.
#include <string>

#include "logiclayer/unAnalysisTransaction.h"

namespace vt {
class EventLoop;
}

namespace vt::logic {
// Creates the data module and opens DatabaseName (after the main form's start-up); `loop` keeps
// running while a report preview is open.
void CreateDataModule(vt::EventLoop* loop = nullptr);
void ReleaseDataModule();
void RegisterDatabaseActions(ActionTable& table);
}  // namespace vt::logic
