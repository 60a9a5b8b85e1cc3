// VTInstaller: puts the prerequisites, the driver package and the product on the machine.
#include <exception>
#include <iostream>
#include <memory>

#include "installer/Resources.h"
#include "installer/pub.h"
#include "installer/unMain.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"

int main() {
    vt::installer::RegisterResources(vt::installer::EmbeddedResources());
    vt::EventLoop loop;
    TForm1 form(loop, std::cout);
    std::unique_ptr<vt::CopyDataReceiver> window;
    try {
        window = std::make_unique<vt::CopyDataReceiver>(
            loop, TForm1::ClassName, TForm1::Caption,
            [&form](std::uint32_t value, const std::string&) { form.WMCopyData(value); });
    } catch (const std::exception& e) {
        vt::installer::ReportProblem(std::string("the installer's window cannot open (") +
                                     e.what() + "); is another installer running?");
        return 1;
    }
    form.FormShow();
    loop.run();
    int status = form.FormClose();
    window.reset();
    return status;
}
