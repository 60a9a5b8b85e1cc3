#pragma once
// The installer's window: a gauge fed by the worker's copy-data messages.
#include <cstdint>
#include <memory>
#include <ostream>

#include "installer/InstallThread.h"
#include "platform/EventLoop.h"

class TForm1 {
public:
    static constexpr const char* ClassName = "TForm1";
    static constexpr const char* Caption = "OvrinFit Installer";

    // The gauge is drawn on `screen`: the caption, then each new value as "<n>%".
    TForm1(vt::EventLoop& loop, std::ostream& screen);
    ~TForm1();

    void FormShow();
    void WMCopyData(std::uint32_t value);
    // Stops the worker after the window closed; the program's exit status: 0 only when the
    // installation finished, 1 after a failure (reported as "Install Failed") or an early close.
    int FormClose();

    int Progress() const { return progress_; }

private:
    void SetProgress(int value);

    vt::EventLoop& loop_;
    std::ostream& screen_;
    int progress_ = -1;
    std::unique_ptr<TInstallthread> worker_;
};
