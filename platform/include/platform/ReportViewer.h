#pragma once
// The print preview: the desktop's PDF viewer, shown modally. The program is
// $VELTARO_REPORT_VIEWER when set, else xdg-open; it gets the document's path as its only
// argument.
#include <filesystem>

namespace vt {
class EventLoop;
}

namespace vt::viewer {

// Starts the viewer and waits until it ends; `loop` (when given) keeps running meanwhile, so
// requests that arrive are queued as under a modal window. Raises std::runtime_error when the
// viewer cannot be started or the loop stops first.
void showModal(const std::filesystem::path& document, EventLoop* loop);

}  // namespace vt::viewer
