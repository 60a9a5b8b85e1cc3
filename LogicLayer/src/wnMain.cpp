/*
 * Runs the program between a front end, reached over a link, and the request dispatcher.
 * FormCreate builds the parts in a fixed order; link bytes then pass through the framer, are
 * converted to the system code page and submitted to the transaction, whose replies leave over the
 * link or the ptp client. Tone playback, navigation and the kill action come back as callbacks set
 * on the transaction. Timers and players share one event loop, and killing_ stops further requests
 * once a kill has begun. FormDestroy saves the call name and takes the parts down, users before
 * what they use.
 */
#include "logiclayer/wnMain.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <iostream>

#include "logiclayer/Limits.h"
#include "logiclayer/NoahBridge.h"
#include "logiclayer/ServiceState.h"
#include "logiclayer/Startup.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unClientSocketConnect.h"
#include "logiclayer/unConfig.h"
#include "logiclayer/unLog.h"
#include "logiclayer/unNetDataTrans.h"
#include "logiclayer/unPTPClient.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Navigator.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Sound.h"

using vt::logic::Json;

namespace vt::logic {
// Writes to stderr first, so the text still appears when the log cannot be written.
void ShowMessage(const std::string& text) {
    std::cerr << "VeltaroFit: " << text << '\n';
    try {
        WriteLog(" " + text);
    } catch (const std::exception&) {
    }
}

// Multiplies in floating point and drops the fraction: 2000 ms at a scale of 0.25 gives 500 ms,
// and 3 ms at 0.5 gives 1 ms.
std::chrono::milliseconds ScaledDelay(std::chrono::milliseconds delay) {
    return std::chrono::milliseconds(
        static_cast<std::int64_t>(static_cast<double>(delay.count()) * timeScaleFromEnvironment()));
}
}  // namespace vt::logic

namespace {

// Lets shutdown steps and event handlers log without a failing log file ending the work that
// follows them.
void TryWriteLog(const std::string& text) {
    try {
        WriteLog(text);
    } catch (const std::exception& e) {
        std::cerr << "VeltaroFit: " << e.what() << '\n';
    }
}

// The error_code overloads do not throw on file system errors, so a file that cannot be removed is
// left in place and start-up goes on.
void DeleteIfExists(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) std::filesystem::remove(file, ec);
}

// Builds request text in the shape a front end sends, so that work started from Noah goes through
// Submit like other requests.
std::string NoahStartRequest(const Json& params, const char* action) {
    return vt::logic::compactJson(
        Json{{"action", action}, {"params", params}, {"session", TfmMain::NoahSession}});
}

// Defaults of the settings that have no key of their own in the shipped files.
constexpr const char* kNoahServerIP = "127.0.0.1";
constexpr const char* kNetDatabaseURL = "http://127.0.0.1/netDatabase/";
constexpr const char* kKioskURL = "http://127.0.0.1/netDatabaseKiosk/";

}  // namespace

TfmMain::TfmMain(vt::EventLoop& loop, vt::logic::BuildVariant variant)
    : loop_(loop), variant_(variant) {}

TfmMain::~TfmMain() = default;

// Created on first use. The finish handler is attached once, here, and drives the repetition of
// the tone through mpToneNotify.
vt::MediaPlayer& TfmMain::mpTone() {
    if (!mpTone_) {
        mpTone_ = std::make_unique<vt::MediaPlayer>(loop_);
        mpTone_->onFinished = [this] { mpToneNotify(); };
    }
    return *mpTone_;
}

// Needs no finish handler, because the noise is not repeated by a timer as the tone is.
vt::MediaPlayer& TfmMain::mpNoise() {
    if (!mpNoise_) mpNoise_ = std::make_unique<vt::MediaPlayer>(loop_);
    return *mpNoise_;
}

// The first exit code wins: after Terminate(1) for a failed connect, a later Terminate(0) from a
// closing link still quits with 1.
void TfmMain::Terminate(int exitCode) {
    if (!terminateRequested_) exitCode_ = exitCode;
    terminateRequested_ = true;
    loop_.quit(exitCode_);
}

// An exception skips the remaining steps and is reported, not passed on. Members that were not
// reached stay null, which is why the handlers and FormDestroy test them before use.
void TfmMain::FormCreate(const std::vector<std::string>& args) {
    std::unique_ptr<vt::IniFile> ini;
    // Stays below the 1 that RegisterWithNoah stores, so a missing entry counts as not yet
    // registered.
    std::int32_t installed = -1;
    try {
        // 1. Noah switch; a missing or unreadable file leaves Noah off.
        NoahEnabled = false;
        try {
            // If this constructor throws, ini stays null; steps 11 and 12 test it before they read
            // further settings.
            ini = std::make_unique<vt::IniFile>(vt::paths::programFolder() / "Veltaro.dat");
            NoahEnabled = ini->readInteger("Noah", "Open", 0) > 0;
            installed = ini->readInteger("Noah", "Installed", -1);
        } catch (const std::exception&) {
            NoahEnabled = false;
        }
        // 2-3.
        library_.LibraryInit(NoahEnabled);
        // Drops a partly received request, so that framing starts afresh with the new link.
        framer_.reset();
        // 4. The updater leaves its own program behind when it replaced ours.
        DeleteIfExists(InstallRoot / vt::process::programName("VTUpdater.exe"));
        // 5-8.
        ReadLimits();
        RemoteMode = false;
        DatabaseName = "Veltaro.db";
        ReportLanguage = 0;
        auto line = vt::logic::ParseCommandLine(args);
        DatabaseName = line.databaseName;
        FrontEndProgram = line.frontEndProgram;
        vt::logic::ApplyLanguage(line.language);
        DeleteIfExists(ExeFolder / "R.bmp");
        DeleteIfExists(ExeFolder / "L.bmp");
        // 9. The link.
        link_ = std::make_unique<TClientConnect>(loop_.context(), variant_.receiveBufferSize);
        // Bytes are handled inside the link's callback, but the close is posted, so WMLinkClosed
        // runs from the loop and not within the link's own call.
        if (!link_->Connect(
                line.host, line.port, [this](std::string_view bytes) { WMLinkData(bytes); },
                [this] { loop_.post([this] { WMLinkClosed(); }); })) {
            // The port is shown as 16 bits: 65537 would print as 1.
            vt::logic::ShowMessage("cannot connect to the front end at " + line.host + ":" +
                                   std::to_string(line.port & 0xFFFF) + ": " + link_->LastError());
            // A start that never reached its front end is a failure to whoever started it.
            Terminate(1);
        }
        // 10. The dispatcher.
        transaction_ = std::make_unique<TAnalysisTransaction>(&Memo1);
        transaction_->Owner = this;
        transaction_->OnPlayTone = [this](std::int32_t ear, std::int32_t frequency,
                                          std::int32_t level, std::int32_t totalTime,
                                          std::int32_t toneTime, std::int32_t gap, bool mask) {
            return PlayToneCallback(ear, frequency, level, totalTime, toneTime, gap, mask);
        };
        transaction_->OnNavigate = [this](const std::string& address) {
            NavigateCallback(address);
        };
        // std::_Exit runs no destructors and no atexit handlers, so finish closes the library and
        // flushes cout itself. With a link, finish is handed over to follow the pending writes;
        // without one it runs at once.
        transaction_->OnKill = [this] {
            // Nothing after "kill" runs; the replies already sent still go out.
            killing_ = true;
            RequestQueue.clear();
            auto finish = [this] {
                library_.LibraryDone();
                std::cout.flush();
                std::_Exit(0);
            };
            if (link_)
                link_->DisconnectAfterWrites(std::chrono::milliseconds(1000), finish);
            else
                finish();
        };
        // Both routes test their pointer on each call: ptpClient_ is built only in a later step,
        // and start-up may end before it.
        transaction_->SetReplyRoutes({
            [this](std::string text) {
                if (link_) link_->Send(std::move(text));
            },
            [this](const std::string& text, int type) {
                if (ptpClient_) ptpClient_->DoRemote(text, type);
            },
        });
        vt::logic::RegisterActions(*transaction_);
        // 11.
        if (NoahEnabled && ini) RunNoahStartup(*ini, installed);
        // 12. The second build records where it is installed.
        if (variant_.recordsInstallKeys) {
            std::string versionName =
                NoahEnabled && ini ? ini->readString("Noah", "VersionName", "OvrinFit") : "";
            std::string exeName =
                ini ? ini->readString("Noah", "ExeName", "OvrinFit.exe") : "OvrinFit.exe";
            RecordInstallKeys(versionName, exeName);
        }
        // The Noah settings are done with here; step 15 opens an IniFile of its own.
        ini.reset();
        // 13-14. Remote fitting.
        ioer_ = std::make_unique<TIOer>(nullptr, ExeFolder);
        ioer_->ToContainer = false;
        ioer_->Timestamp = true;
        ioer_->Separated = false;
        {
            TCfgInfo cfg(ExeFolder / "remote.dat", InstallRoot);
            // Built before ptpClient_, which takes it by reference, and released after it in
            // FormDestroy.
            remoteTimers_ = std::make_unique<vt::logic::EventLoopTimerHost>(loop_);
            ptpClient_ = std::make_unique<TPTPClient>(
                loop_, *remoteTimers_, ioer_.get(), cfg.ReadString("Client", "ServerIP"),
                cfg.ReadInteger("Client", "ServerPort"), cfg.ReadInteger("Client", "LocalPort"));
            std::string name =
                cfg.XmlMode ? cfg.ReadXmlValue("username") : cfg.ReadString("Client", "Call");
            // The file holds the name in ANSI and the client holds it in UTF-8; FormDestroy
            // converts it back when saving.
            ptpClient_->CallName = vt::codepage::ansiToUtf8(name);
            ptpClient_->MessageMemo = &Memo1;
            // Hands over a plain pointer. link_ remains the owner, so the client has to go first
            // at shutdown.
            ptpClient_->SetClientConnect(link_.get());
            // Remote requests enter the same dispatcher as those from the link; fromPeer carries
            // their origin along.
            ptpClient_->SetOnRemoteRequest([this](std::string text, bool fromPeer) {
                transaction_->Submit(std::move(text), fromPeer);
            });
            ptpClient_->SetLogTarget((ExeFolder / "log.txt").string(), &Memo1);
        }
        // 15. The net-database client.
        vt::IniFile settings(ExeFolder / "Veltaro.dat");
        netData_ = std::make_unique<TNetDataOperation>(
            settings.readString("NetDatabase", "URL", kNetDatabaseURL));
        netData_->SetKioskURL(settings.readString("NetDatabase", "KioskURL", kKioskURL));
        vt::logic::ConfigureNetData(*netData_, settings, variant_.secondBuildMail);
        // A plain pointer to the object netData_ owns. FormDestroy clears it before releasing that
        // object, so it does not dangle.
        NetDataClient = netData_.get();
    } catch (const std::exception& e) {
        // The rest of the start-up is skipped; without a link no request can ever arrive.
        vt::logic::StartupFailure = e.what();
        // The parts are built in order, so the first null one tells how far start-up came: a null
        // ptpClient_ means netData_ was not reached either, and both are named.
        std::string skipped = !ptpClient_ ? "remote fitting, the net-database client"
                              : !netData_ ? "the net-database client"
                                          : "";
        vt::logic::ShowMessage(skipped.empty() ? e.what()
                                               : e.what() + std::string("; not started: ") +
                                                     skipped + " (their actions answer so)");
        // While the link is up the program keeps running with the parts that were built.
        if (!link_ || !link_->Connected()) Terminate(1);
    }
}

// Turns the FitID left in the settings into requests. A FitID of 57 submits setClientFromNoah with
// type 100 and fitid 57, then LoadFitDataFromNoah with dataid 57. The value -200 submits the
// client request alone, without a fitid; 0 and other negative values submit nothing. Needs
// transaction_, so it runs after step 10.
void TfmMain::RunNoahStartup(vt::IniFile& ini, std::int32_t installed) {
    std::int32_t fitId = ini.readInteger("Noah", "FitID", -1);
    std::string moduleName = ini.readString("Noah", "ModuleName", "Ovrin Fitting Module");
    std::int32_t moduleId = ini.readInteger("Noah", "ModuleID", 11235);
    std::string serverIP = ini.readString("Noah", "ServerIP", kNoahServerIP);
    // Cleared right after reading, so the next start does not repeat this fitting even if a step
    // below throws.
    ini.writeInteger("Noah", "FitID", -1);
    vt::logic::RequireNoahObject().SetModuleID(moduleId);
    if (installed < 1) RegisterWithNoah(ini, serverIP, moduleName);
    if (fitId > 0) {
        vt::sleeper().sleepFor(std::chrono::milliseconds(2000));
        transaction_->Submit(
            NoahStartRequest({{"type", 100}, {"fitid", fitId}}, "setClientFromNoah"), false);
        transaction_->Submit(NoahStartRequest({{"dataid", fitId}}, "LoadFitDataFromNoah"), false);
    } else if (fitId == -200) {
        vt::sleeper().sleepFor(std::chrono::milliseconds(2000));
        transaction_->Submit(NoahStartRequest({{"type", 100}}, "setClientFromNoah"), false);
    }
}

// Makes sure Noah's server list names serverIP, then registers the module. Installed is set to 1
// only when the answer is 0, so a failed registration is tried again at the next start with Noah
// enabled. A missing folder, an unreadable file or a list without ServerProfiles throws, which
// also ends the rest of FormCreate.
void TfmMain::RegisterWithNoah(vt::IniFile& ini, const std::string& serverIP,
                               std::string moduleName) {
    // Environment names are case-sensitive on some platforms, so both spellings are tried.
    const char* programData = std::getenv("programdata");
    if (programData == nullptr) programData = std::getenv("PROGRAMDATA");
    if (programData == nullptr) throw std::runtime_error("the programdata folder is not set");
    auto path = vt::paths::fromDesktop(std::string(programData) +
                                       "\\HIMSA\\Noah\\BusinessSystemSettings.xml");
    // The unique_ptr frees the tree on the throwing paths too. XML_PARSE_NONET keeps the parser
    // from loading anything over the network.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
    if (!doc) throw std::runtime_error("cannot read " + path.string());
    xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNode* profiles = nullptr;
    // Looks at direct children of the root only; the type test passes over the text nodes that
    // indentation produces. An empty document leaves profiles null and ends in the throw below.
    for (xmlNode* n = root ? root->children : nullptr; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE &&
            std::string_view(reinterpret_cast<const char*>(n->name)) == "ServerProfiles") {
            profiles = n;
            break;
        }
    }
    if (profiles == nullptr) throw std::runtime_error(path.string() + " has no ServerProfiles");
    bool found = false;
    for (xmlNode* n = profiles->children; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        // xmlGetProp returns a copy that has to be freed, or null when the profile has no such
        // attribute.
        xmlChar* name = xmlGetProp(n, reinterpret_cast<const xmlChar*>("ServerName"));
        if (name != nullptr && serverIP == reinterpret_cast<const char*>(name)) found = true;
        xmlFree(name);
    }
    // The file is rewritten only when the server is not listed yet, so repeated starts add no
    // second profile for it.
    if (!found) {
        xmlNode* profile = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("Profile"));
        auto set = [&](const char* key, const std::string& value) {
            xmlNewProp(profile, reinterpret_cast<const xmlChar*>(key),
                       reinterpret_cast<const xmlChar*>(value.c_str()));
        };
        set("ProfileName", "Veltaro Server");
        set("ServerName", serverIP);
        set("PortNo", "");
        set("LoginSystemEnabled", "True");
        set("LastUsedProfile", "True");
        // The new profile goes to the front of the list. xmlAddPrevSibling needs an existing node
        // to stand before, so an empty list takes the other call.
        if (profiles->children != nullptr)
            xmlAddPrevSibling(profiles->children, profile);
        else
            xmlAddChild(profiles, profile);
        // Saves in the encoding the document declared, with UTF-8 for one that declared none.
        const char* encoding =
            doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "UTF-8";
        if (xmlSaveFileEnc(path.c_str(), doc.get(), encoding) < 0)
            throw std::runtime_error("cannot write " + path.string());
    }
    std::int32_t answer = vt::logic::RequireNoahObject().Register2Noah4(
        moduleName, 0, (ExeFolder / vt::process::programName("VTModuleShell.exe")).string(),
        (ExeFolder / vt::process::programName("VTNoahBTN.exe")).string());
    if (answer == 0) {
        WriteLog("Register to Noah success");
        ini.writeInteger("Noah", "Installed", 1);
    } else {
        WriteLog("Register to Noah fail");
    }
}

// The two groups of keys have a try block each, so a refused write in the first, for instance for
// lack of rights under HKEY_LOCAL_MACHINE, does not keep the second from being tried. Failures are
// logged and start-up goes on.
void TfmMain::RecordInstallKeys(const std::string& versionName, const std::string& exeName) {
    vt::Registry registry;
    const std::string veltaro = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltaro\\";
    // The trailing slash lets a file name be appended directly, as the ExeName value does with
    // installRoot.
    std::string exeFolder = ExeFolder.string() + "/";
    std::string installRoot = InstallRoot.string() + "/";
    try {
        registry.writeString(veltaro + versionName, "ExePath", exeFolder);
        registry.writeString(veltaro + versionName, "ExeName",
                             installRoot + vt::process::programName(exeName));
    } catch (const std::exception& e) {
        TryWriteLog(std::string(" ") + e.what());
    }
    try {
        std::string product = veltaro + ProductKeyName;
        registry.writeString(product, "Location", installRoot);
        if (!registry.keyExists(product + "\\Version"))
            registry.writeString(product, "Version", "");
    } catch (const std::exception& e) {
        TryWriteLog(std::string(" ") + e.what());
    }
}

// Also has to work after a start-up that stopped early, hence the null tests. Steps that may throw
// are caught one by one, so that the later releases still happen.
void TfmMain::FormDestroy() {
    TryWriteLog("   " + std::string(40, '#'));
    try {
        KillProcessByName("Prendix.exe");
    } catch (const std::exception& e) {
        TryWriteLog(std::string(" ") + e.what());
    }
    // Saved while the client still exists, since it holds the current name. The name goes back to
    // the place FormCreate read it from, the XML value or the Client section.
    if (ptpClient_) {
        try {
            TCfgInfo cfg(ExeFolder / "remote.dat", InstallRoot);
            std::string name = vt::codepage::utf8ToAnsi(ptpClient_->CallName);
            if (cfg.XmlMode)
                cfg.WriteXmlValue("username", name);
            else
                cfg.WriteString("Client", "Call", name);
        } catch (const std::exception& e) {
            TryWriteLog(std::string(" ") + e.what());
        }
    }
    NetDataClient = nullptr;
    netData_.reset();
    ptpClient_.reset();
    remoteTimers_.reset();
    ioer_.reset();
    if (link_) link_->Disconnect();
    link_.reset();
    // Both timer callbacks capture this, so they must not fire after the teardown. A late sound
    // timer would even create the tone player anew through mpTone().
    if (tmrSwitch_) loop_.cancelTimer(*tmrSwitch_);
    if (tmrPlaySound_) loop_.cancelTimer(*tmrPlaySound_);
    mpTone_.reset();
    mpNoise_.reset();
    library_.LibraryDone();
}

// The marker is converted to ANSI because the text already is; joining it as UTF-8 would mix two
// encodings in one line. Only the memo's copy gets its time stamp here.
void TfmMain::LogReceived(const std::string& ansiText) {
    std::string line = vt::codepage::utf8ToAnsi(" 接收：") + ansiText;
    Memo1.Add(LogTimeStamp(vt::clock().wallNow()) + line);
    TryWriteLog(line);
}

// One delivery may hold several requests, and the framer calls back for each piece with its kind.
// Only Kind::Request reaches the dispatcher; the other kinds are logged and dropped.
void TfmMain::WMLinkData(std::string_view bytes) {
    if (killing_) return;
    using Kind = vt::logic::RequestFramer::Kind;
    framer_.feed(bytes, [this](Kind kind, std::string_view piece) {
        // Tested again for each piece: a kill request earlier in the same bytes can set the flag
        // while feed is still running, and what follows it must not be executed.
        if (killing_) return;
        // Caught per piece, so that one which fails to convert or run does not take the pieces
        // behind it along.
        try {
            std::string text = Utf8ToCodePage(piece, vt::codepage::systemCodePage());
            switch (kind) {
                case Kind::Request:
                    LogReceived(text);
                    // The link is connected before transaction_ is built, so it can still be null;
                    // the request is then only logged.
                    if (transaction_) transaction_->Submit(std::move(text), false);
                    break;
                case Kind::NotJson:
                    LogReceived(text);
                    TryWriteLog(" request dropped: not a JSON object");
                    break;
                case Kind::TooLong:
                    TryWriteLog(" request dropped: longer than the link takes; it began " + text);
                    break;
                case Kind::TooDeep:
                    TryWriteLog(" request dropped: nested deeper than " +
                                std::to_string(vt::logic::RequestFramer::kDefaultMaxDepth) +
                                " levels; it began " + text);
                    break;
                case Kind::Unfinished:
                    TryWriteLog(
                        " request dropped: unfinished when the next request arrived; it "
                        "began " +
                        text);
                    break;
            }
        } catch (const std::exception& e) {
            std::cerr << "VeltaroFit: " << e.what() << '\n';
        }
    });
}

// The front end closing its link is the normal end, hence 0; a failure code set earlier is kept by
// Terminate.
void TfmMain::WMLinkClosed() {
    Terminate(0);
}

// The text ends at the first NUL, or at the end of the data when there is none, and ASCII case
// does not matter: SwitchPatient followed by a NUL and other bytes still matches. Other texts are
// ignored.
void TfmMain::WMCopyData(std::string_view data) {
    data = data.substr(0, data.find('\0'));
    if (vt::logic::UpperAscii(data) != "SWITCHPATIENT") return;
    if (tmrSwitch_) return;  // already running: not restarted
    // Several messages within this delay lead to a single request.
    tmrSwitch_ = loop_.startTimer(vt::logic::ScaledDelay(std::chrono::milliseconds(2000)),
                                  [this] { tmrSwitchTimer(); });
}

void TfmMain::tmrSwitchTimer() {
    // Cleared first, because WMCopyData ignores messages for as long as this is set.
    tmrSwitch_.reset();
    if (transaction_ && !killing_)
        transaction_->Submit(NoahStartRequest({{"type", 101}}, "setClientFromNoah"), false);
}

void TfmMain::ReadLimits() {
    vt::logic::ReadLimitsFile("Limits.xml");
}

// Ear 0 with frequency 1000 and level 40 opens sound/l_1000_40.mp3, and with maskOpposite also
// noise_r.mp3; ear 1 uses r and noise_l.mp3. Returns false when either file fails to open or play,
// though a failed tone does not stop the noise from being tried.
bool TfmMain::PlayToneCallback(std::int32_t ear, std::int32_t frequency, std::int32_t level,
                               std::int32_t, std::int32_t, std::int32_t gap, bool maskOpposite) {
    bool result = true;
    if (mpTone().isOpen()) {
        if (mpTone().playing()) mpTone().stop();
        // A waiting repeat belongs to the previous tone and would otherwise start the player again
        // on top of the new one.
        if (tmrPlaySound_) loop_.cancelTimer(*tmrPlaySound_);
        tmrPlaySound_.reset();
    }
    if (mpNoise().isOpen() && mpNoise().playing()) mpNoise().stop();
    std::string letter, noise;
    if (ear == 0) {
        letter = "l";
        noise = "noise_r.mp3";
    } else if (ear == 1) {
        letter = "r";
        noise = "noise_l.mp3";
    }
    // Set before playing starts, because mpToneNotify reads it when the tone ends.
    tmrPlaySoundInterval_ = std::chrono::milliseconds(gap);
    try {
        mpTone().open(std::filesystem::path("sound") / (letter + "_" + std::to_string(frequency) +
                                                        "_" + std::to_string(level) + ".mp3"));
        mpTone().play();
    } catch (const std::exception& e) {
        TryWriteLog(std::string(" ") + e.what());
        result = false;
    }
    if (maskOpposite) {
        try {
            mpNoise().open(std::filesystem::path("sound") / noise);
            mpNoise().play(true);  // the masking noise runs until the next tone
        } catch (const std::exception& e) {
            TryWriteLog(std::string(" ") + e.what());
            result = false;
        }
    }
    return result;
}

// Repeats the tone after a pause: with a gap of 500 it plays again 500 ms after each end, before
// scaling, until a new tone or the shutdown cancels the timer. A gap of 0 or less plays it once,
// and a timer already waiting is not doubled.
void TfmMain::mpToneNotify() {
    if (tmrPlaySoundInterval_.count() <= 0 || tmrPlaySound_) return;
    tmrPlaySound_ = loop_.startTimer(vt::logic::ScaledDelay(tmrPlaySoundInterval_),
                                     [this] { tmrPlaySoundTimer(); });
}

void TfmMain::tmrPlaySoundTimer() {
    // Must be cleared before the replay, or mpToneNotify would return early at the next end and
    // the repetition would stop.
    tmrPlaySound_.reset();
    try {
        mpTone().play();
    } catch (const std::exception&) {
    }
}

void TfmMain::NavigateCallback(const std::string& address) {
    // Raised, so that the caller can tell the front end the page did not open.
    if (!vt::navigator::open(address)) throw std::runtime_error("cannot open " + address);
}
