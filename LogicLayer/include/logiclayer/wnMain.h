#pragma once
// The hidden main form: start-up and shutdown, the link's messages, and the services that need
// the form's components (limits, tone playback, browser, patient switch).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logiclayer/RequestFramer.h"
#include "logiclayer/TMemo.h"
#include "logiclayer/unPublicLibrary.h"
#include "platform/EventLoop.h"

class TAnalysisTransaction;
class TClientConnect;
class TIOer;
class TPTPClient;
class TNetDataOperation;
namespace vt {
class IniFile;
class MediaPlayer;
}  // namespace vt

namespace vt::logic {
class TimerHost;
// What differs between the two builds of the program.
struct BuildVariant {
    std::size_t receiveBufferSize = 15000;
    bool recordsInstallKeys = false;  // the second build writes its location to the registry
    bool secondBuildMail = false;     // the second build's mail thread
};
// The desktop showed a message box; here the text goes to the log and to standard error.
void ShowMessage(const std::string& text);
// A fixed delay of the product, scaled by VELTARO_TIME_SCALE like every fixed wait.
std::chrono::milliseconds ScaledDelay(std::chrono::milliseconds delay);
}  // namespace vt::logic

class TfmMain {
public:
    static constexpr const char* ClassName = "TfmMain";
    static constexpr const char* Caption = "VeltaroFitForm2";
    static constexpr const char* NoahSession = "731940285QTRB";

    TfmMain(vt::EventLoop& loop, vt::logic::BuildVariant variant);
    ~TfmMain();

    void FormCreate(const std::vector<std::string>& args);
    void FormDestroy();
    // Set when the application was asked to end before or during the message loop.
    bool TerminateRequested() const { return terminateRequested_; }
    int ExitCode() const { return exitCode_; }

    void WMLinkData(std::string_view bytes);
    void WMLinkClosed();
    void WMCopyData(std::string_view data);

    void ReadLimits();
    bool PlayToneCallback(std::int32_t ear, std::int32_t frequency, std::int32_t level,
                          std::int32_t totalTime, std::int32_t toneTime, std::int32_t gap,
                          bool maskOpposite);
    void NavigateCallback(const std::string& address);

    TMemo Memo1;
    TAnalysisTransaction* Transaction() { return transaction_.get(); }
    TPTPClient* PTPClient() { return ptpClient_.get(); }
    vt::MediaPlayer& mpTone();
    vt::MediaPlayer& mpNoise();

private:
    void Terminate(int exitCode);
    void RunNoahStartup(vt::IniFile& ini, std::int32_t installed);
    void RegisterWithNoah(vt::IniFile& ini, const std::string& serverIP, std::string moduleName);
    void RecordInstallKeys(const std::string& versionName, const std::string& exeName);
    void tmrSwitchTimer();
    void tmrPlaySoundTimer();
    void mpToneNotify();
    void LogReceived(const std::string& ansiText);

    vt::EventLoop& loop_;
    vt::logic::BuildVariant variant_;
    TPublicLibrary library_;
    vt::logic::RequestFramer framer_;
    std::unique_ptr<TClientConnect> link_;
    std::unique_ptr<TAnalysisTransaction> transaction_;
    std::unique_ptr<vt::logic::TimerHost> remoteTimers_;
    std::unique_ptr<TIOer> ioer_;
    std::unique_ptr<TPTPClient> ptpClient_;
    std::unique_ptr<TNetDataOperation> netData_;
    std::unique_ptr<vt::MediaPlayer> mpTone_;
    std::unique_ptr<vt::MediaPlayer> mpNoise_;
    std::optional<vt::EventLoop::TimerId> tmrPlaySound_;
    std::chrono::milliseconds tmrPlaySoundInterval_{0};
    std::optional<vt::EventLoop::TimerId> tmrSwitch_;
    bool terminateRequested_ = false;
    bool killing_ = false;
    int exitCode_ = 0;
};
