/*
 * Shows an install worker's progress as percentages on a text stream. FormShow starts the worker,
 * WMCopyData moves the figure or ends the event loop, and FormClose joins the worker and turns its
 * outcome into 0 or 1.
 */
#include "installer/unMain.h"

TForm1::TForm1(vt::EventLoop& loop, std::ostream& screen) : loop_(loop), screen_(screen) {}

TForm1::~TForm1() {
    // Joins a worker still running; after an earlier FormClose this does nothing.
    FormClose();
}

void TForm1::FormShow() {
    screen_ << Caption << std::endl;
    SetProgress(2);
    worker_ =
        std::make_unique<TInstallthread>(vt::installer::WindowHandle{ClassName, Caption}, false);
}

void TForm1::WMCopyData(std::uint32_t value) {
    // Both codes lie above the gauge's range and end the loop; 150, by contrast, would show as
    // 100%.
    if (value == 200 || value == 300) {
        loop_.quit(0);
        return;
    }
    SetProgress(static_cast<int>(value));
}

void TForm1::SetProgress(int value) {
    // The gauge's range is 0..100; redrawing an unchanged value shows nothing new.
    if (value < 0) value = 0;
    if (value > 100) value = 100;
    if (value == progress_) return;
    progress_ = value;
    screen_ << value << '%' << std::endl;
}

int TForm1::FormClose() {
    if (!worker_) return 1;
    worker_->Terminate();
    // The outcome is read only after the thread has ended, and before reset destroys it.
    worker_->WaitFor();
    auto outcome = worker_->outcome();
    worker_.reset();
    if (outcome == TInstallthread::Outcome::succeeded) return 0;
    if (outcome == TInstallthread::Outcome::failed) screen_ << "Install Failed" << std::endl;
    return 1;
}
