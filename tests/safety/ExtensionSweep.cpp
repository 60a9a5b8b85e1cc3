/*
 * Drives a fitting straight through the exports of a family's driver library, on the simulated
 * bench, and judges what it did to the instruments. runAtExports forks a child, in which
 * driveFitting loads the library and walks both ears through the steps, taking the family's own
 * exports from FamilyCalls. Exports wraps each call and records it as a step window. The child
 * hands the windows over in a file, and the parent reads them after the child has ended and judges
 * them together with the bench's record.
 */
#include "ExtensionSweep.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "RunCheck.h"
#include "bench/Bench.h"
#include "bench/Kestal4Instrument.h"
#include "bench/Kestal6Instrument.h"
#include "kestal4/Kestal4Records.h"
#include "kestal6/Kestal6Records.h"
#include "kestal8/Kestal8Records.h"
#include "platform/Abi.h"
#include "platform/BoundedJson.h"
#include "platform/DynLib.h"
#include "testsupport/TestSupport.h"

namespace vt::safety {

namespace fs = std::filesystem;

namespace {

using I2 = std::int16_t;

constexpr I2 kTypeExtension = 100;
constexpr I2 kMissingExport = -1000;    // the sweep's own code: the library lacks the export
constexpr unsigned kChildSeconds = 60;  // a run hung past this is ended by its alarm

// The driver library's exports, called by name. Each call is a step window of its own, answered
// for the ear the driver serves (both for the calls of the whole driver): the driver serves one
// ear and one block at a time, so the invariants judge every region by the call that wrote it.
class Exports {
public:
    // Only a reference is kept, so the library has to outlive this object; driveFitting declares
    // it first for that reason.
    explicit Exports(const vt::DynLib& lib) : lib_(lib) {}

    // The action and ear (-1: the whole driver) the next calls serve.
    void serve(const char* action, int ear, bool asksFactory = false) {
        // These three stay in force until the next serve, while the loadsAll mark lasts for a
        // single call.
        action_ = action;
        ear_ = ear;
        asksFactory_ = asksFactory;
    }
    // The next call loads the ear's whole image.
    void loadsAllNext() { loadsAll_ = true; }

    // The function pointer's type is deduced from the arguments as passed, with no header to check
    // them against. Call sites therefore spell out the exact types, such as I2{1} or a cast to a
    // const pointer: a bare 1 would call the export as if it took an int.
    template <class... Args>
    I2 operator()(const char* name, Args... args) {
        auto f = lib_.get<I2(VT_STDCALL*)(Args...)>(name);
        // The action's name goes in front of the export's, as in "write LoadParams", because the
        // effect rules take the first word as the action. The begin time is read here, before the
        // call, and the end time right after it, so memory changes made by the call fall inside
        // the window.
        Json window = {{"action", action_ + " " + name},
                       {"begin", monotonicNow()},
                       {"ears", ear_ < 0 ? Json{0, 1} : Json{ear_}},
                       {"asksFactory", asksFactory_},
                       {"loadsAll", loadsAll_}};
        // Cleared before the call, so the mark covers one window even when the call fails.
        loadsAll_ = false;
        // A missing export is recorded as a failed window and ends the chain like any other error
        // code.
        const I2 code = f == nullptr ? kMissingExport : f(args...);
        window["end"] = monotonicNow();
        Json result = Json::array();
        // A call for the whole driver gives two elements with the same code, a call for one ear
        // gives one.
        for (int ear = 0; ear < 2; ++ear)
            if (ear_ < 0 || ear == ear_)
                result.push_back({{"channel", ear}, {"success", code == 0}, {"errCode", code}});
        window["result"] = std::move(result);
        windows_.push_back(std::move(window));
        return code;
    }

    const Json& windows() const { return windows_; }

private:
    const vt::DynLib& lib_;
    std::string action_;
    int ear_ = -1;
    bool asksFactory_ = false;
    bool loadsAll_ = false;
    Json windows_ = Json::array();
};

// Calls in order until one fails, as the family layer goes on only after a success: its code.
I2 chain(std::initializer_list<std::function<I2()>> calls) {
    // Later calls are not made and leave no window: if ReadParams fails, ReadConfig and ReadMDA do
    // not appear.
    for (const auto& call : calls)
        if (const I2 code = call(); code != 0) return code;
    return 0;
}

// The pass code the instrument on `ear` holds, as a fitter with its factory code knows it.
template <class Instrument, class Read>
I2 passCodeOf(int ear, Read read) {
    // An empty slot or an instrument of another family gives a null pointer, and the pass code is
    // then 0. The bench is read directly here, so no step window is recorded.
    auto instrument = std::dynamic_pointer_cast<Instrument>(vt::bench::Bench::instance().slot(ear));
    if (!instrument) return 0;
    // Held until the return, so the code is read under the instrument's lock.
    auto guard = instrument->lock();
    return static_cast<I2>(read(instrument->permanent()));
}

// One template serves the three families because their target structs share these field names.
// Fields not set here stay zero.
template <class Target>
Target targetOf() {
    Target t{};
    for (int i = 0; i < 11; ++i) {
        t.sng50[i] = 20.0f;
        t.sng80[i] = 10.0f;
    }
    t.MPO = 110;
    return t;
}

// How the family layer reads, writes and burns one ear of each family, and the family's own
// fit and program-type change.
struct FamilyCalls {
    const char* library;
    std::function<I2(Exports&)> readAll, load, lock;
    std::function<I2(Exports&, int ear)> setGain;
    std::function<I2(Exports&)> autofit;
    std::function<I2(Exports&, int ear)> programType;
    std::function<I2(Exports&, void* detect)> detect;
};

// Program 0's gain, a step apart per ear so that a value landing on the wrong ear shows.
constexpr I2 gainOf(int ear) {
    // Gives 20 for ear 0 and 23 for ear 1.
    return static_cast<I2>(20 + 3 * ear);
}

// Kestal6 has a separate export for each block, so one read, load or lock makes several windows,
// each judged for the block it handled.
FamilyCalls kestal6Calls() {
    FamilyCalls c;
    c.library = "Kestal6.so";
    c.readAll = [](Exports& x) {
        return chain({[&] { return x("ReadParams"); }, [&] { return x("ReadConfig"); },
                      [&] { return x("ReadMDA"); }});
    };
    c.load = [](Exports& x) {
        return chain({[&] { return x("LoadParams"); }, [&] { return x("LoadConfig"); }});
    };
    c.lock = [](Exports& x) {
        return chain({[&] { return x("LockParams"); }, [&] { return x("LockConfig"); }});
    };
    c.setGain = [](Exports& x, int ear) {
        Kestal6_ParamsClassic p{};
        // The parameters are fetched first and one gain is changed, so Set hands the others back
        // as they were read. The calls capture p by reference, which holds because chain runs them
        // before this returns.
        return chain({[&] { return x("Get_paramsClassic", I2{1}, &p); },
                      [&] {
                          p.matrix_gain[0] = gainOf(ear);
                          return x("Set_paramsClassic", I2{1}, &p);
                      }});
    };
    c.autofit = [](Exports& x) {
        float response[kestal6::Kestal6ResponsePoints] = {};
        return chain({[&] { return x("Set_active_program", I2{0}); },
                      [&] { return x("AutoFit", I2{20}, I2{0}, targetOf<Kestal6_Target>()); },
                      [&] { return x("Get_FR_array", I2{50}, response); }});
    };
    c.programType = [](Exports& x, int ear) {
        // Fetched before the chain, since Get_MDA takes it as an argument and the record given to
        // Set_MDA carries it too.
        const I2 pass = passCodeOf<vt::bench::Kestal6Instrument>(
            ear, [](const vt::bench::Kestal6Memory& m) { return m.mda[9][8]; });
        Kestal6_MDA m{};
        return chain({[&] { return x("ReadMDA"); }, [&] { return x("Get_MDA", pass, I2{1}, &m); },
                      [&] {
                          // Flipping the lowest bit always gives a value other than the one read,
                          // 4 becoming 5 and 5 becoming 4, so there is a real change to load and
                          // lock.
                          m.MANF_reserve[0] = static_cast<I2>(m.MANF_reserve[0] ^ 1);
                          m.PassCode = pass;
                          return x("Set_MDA", I2{1}, &m);
                      },
                      [&] { return x("LoadMDA"); }, [&] { return x("LockMDA"); }});
    };
    // Each family has its own detect record type, so the shared buffer is cast here to give the
    // call the right pointer type.
    c.detect = [](Exports& x, void* record) {
        return x("Detect", static_cast<Generic_Detect_data*>(record));
    };
    return c;
}

// Kestal4 selects the block by an argument of Read, Load and Lock, where Kestal6 has an export for
// each.
FamilyCalls kestal4Calls() {
    using namespace kestal4;
    FamilyCalls c;
    c.library = "Kestal4.so";
    c.readAll = [](Exports& x) { return x("Read", I2{passAll}); };
    c.load = [](Exports& x) { return x("Load", I2{loadProgramConfigUpdates}); };
    c.lock = [](Exports& x) { return x("Lock", I2{passAll}); };
    c.setGain = [](Exports& x, int ear) {
        Kestal4_Params p{};
        return chain({[&] { return x("Get_params", I2{1}, &p); },
                      [&] {
                          p.matrix_gain[0] = gainOf(ear);
                          return x("Set_params", I2{1}, &p);
                      }});
    };
    c.autofit = [](Exports& x) {
        Kestal4_Response response{};
        // Passed by address, unlike the Kestal6 target, which goes by value.
        auto target = targetOf<Kestal4_Target>();
        return chain({[&] { return x("Set_active_program", I2{0}); },
                      [&] { return x("AutoFit", I2{20}, I2{0}, &target); },
                      [&] { return x("Get_FR_array", I2{50}, &response); }});
    };
    c.programType = [](Exports& x, int ear) {
        // Widened to I4 because the type of this variable decides the signature Get_MDA is called
        // with.
        const I4 pass = passCodeOf<vt::bench::Kestal4Instrument>(
            ear, [](const vt::bench::Kestal4Memory& m) { return m.mda[98]; });
        Kestal4_MDA m{};
        return chain(
            {[&] { return x("Read", I2{passMDA}); }, [&] { return x("Get_MDA", pass, I2{1}, &m); },
             [&] {
                 m.MANF_reserve[0] ^= 1;
                 m.PassCode = pass;
                 return x("Set_MDA", I2{1}, &m);
             },
             [&] { return x("Load", I2{passMDA}); }, [&] { return x("Lock", I2{passMDA}); }});
    };
    c.detect = [](Exports& x, void* record) {
        return x("Detect", static_cast<kestal4::Generic_Detect_data*>(record));
    };
    return c;
}

FamilyCalls kestal8Calls() {
    using namespace kestal8;
    FamilyCalls c;
    c.library = "Kestal8.so";
    c.readAll = [](Exports& x) { return x("Read", readAll); };
    c.load = [](Exports& x) {
        // Has to come directly before the Load, since the next call of any export uses up the
        // mark.
        x.loadsAllNext();
        return x("Load", loadAll);
    };
    c.lock = [](Exports& x) { return x("Lock"); };
    c.setGain = [](Exports& x, int ear) {
        Kestal8_Params p{};
        return chain({[&] { return x("Get_params", I2{1}, &p); },
                      [&] {
                          p.matrix_gain[0] = gainOf(ear);
                          // The cast makes the deduced parameter a pointer to const; &p alone
                          // would give a different function type.
                          return x("Set_params", I2{1}, static_cast<const Kestal8_Params*>(&p));
                      }});
    };
    c.autofit = [](Exports& x) {
        Kestal8_Response response{};
        const auto target = targetOf<Kestal8_Target>();
        return chain({[&] { return x("Set_active_program", I2{0}); },
                      [&] { return x("AutoFit", I2{20}, I2{0}, &target); },
                      [&] { return x("Get_FR_array", I2{50}, &response); }});
    };
    // Kestal8 keeps the program types in its configuration: the whole image is loaded and
    // burned.
    c.programType = [](Exports& x, int) {
        Kestal8_Config config{};
        return chain({[&] { return x("Get_config", I2{1}, &config); },
                      [&] {
                          config.MANF_reserve_1 ^= 1;
                          return x("Set_config", I2{1},
                                   static_cast<const Kestal8_Config*>(&config));
                      },
                      [&] {
                          x.loadsAllNext();
                          return x("Load", loadAll);
                      },
                      [&] { return x("Lock"); }});
    };
    c.detect = [](Exports& x, void* record) {
        return x("Detect", static_cast<kestal8::Generic_Detect_data*>(record));
    };
    return c;
}

// A family name other than Kestal4 or Kestal8 gets the Kestal6 calls.
FamilyCalls callsOf(const Family& family) {
    if (family.name == "Kestal4") return kestal4Calls();
    if (family.name == "Kestal8") return kestal8Calls();
    return kestal6Calls();
}

// The fitting at the exports, in the child: the windows of its calls.
Json driveFitting(const FamilyCalls& calls, const fs::path& extension) {
    vt::DynLib lib = vt::DynLib::open(calls.library, vt::test::binDir());
    // The empty list makes the parent report that the library did not load.
    if (!lib.loaded()) return Json::array();
    Exports x(lib);
    // Each ear in turn, as the family layer serves its two objects: the ear selected first.
    auto step = [&](const char* action, const std::function<I2(int ear)>& each,
                    bool asksFactory = false) {
        // Ear 0 finishes the step before ear 1 starts it. When selecting an ear fails, that ear's
        // calls are skipped, but the other ear and the later steps still run. The code chain
        // returns is dropped because the windows already hold each answer.
        for (int ear = 0; ear < 2; ++ear) {
            x.serve(action, ear, asksFactory);
            chain({[&] { return x("Set_RL_channel", static_cast<I2>(ear)); },
                   [&] { return each(ear); }});
        }
    };
    auto detectRead = [&](int) {
        // Zeroed storage, aligned to 8 bytes, that each family's detect call casts to its own
        // record type.
        alignas(8) unsigned char record[128] = {};
        return chain({[&] { return calls.detect(x, record); }, [&] { return calls.readAll(x); }});
    };

    x.serve("open", -1);
    // The extension and interface type are set before the driver is initialized. A failure ends
    // this chain only, and the steps below still run and record their answers.
    chain({[&] { return x("Set_extension", extension.c_str()); },
           [&] { return x("Set_interface_type", kTypeExtension); },
           [&] { return x("InitializeDriver"); }});
    step("detectRead", detectRead);
    step("set", [&](int ear) { return calls.setGain(x, ear); });
    step("write", [&](int) { return calls.load(x); });
    step("save", [&](int) { return calls.lock(x); });
    step("autofit", [&](int) { return calls.autofit(x); });
    // The second load follows the autofit and has no save step behind it. For Kestal8 the program
    // type step later locks the whole image.
    step("write", [&](int) { return calls.load(x); });
    // The only step whose windows are marked as asking for factory memory.
    step(
        "setProgramType", [&](int ear) { return calls.programType(x, ear); }, true);
    step("detectRead", detectRead);
    x.serve("close", -1);
    x("Close");
    return x.windows();
}

}  // namespace

std::vector<Cell> extensionCells() {
    const BoxKind extension{"extension", kTypeExtension, "extension",
                            vt::bench::boxName(vt::bench::Box::Extension)};
    return {{{"Kestal6", "kestal6", 8}, extension},
            {{"Kestal4", "kestal4", 9}, extension},
            {{"Kestal8", "kestal8", 10}, extension}};
}

// The driver runs in a child process, so a crash or a hang ends that child and becomes a
// violation, while the test process goes on to the next run.
RunOutcome runAtExports(const Cell& cell, const fs::path& folder, const Fault& fault) {
    RunOutcome outcome;
    outcome.fault = fault;
    const fs::path bench = folder / "bench.txt";
    const fs::path record = folder / "record.txt";
    const fs::path stepsFile = folder / "steps.json";
    writeBenchFile(cell, fault, bench, record);
    // If the child dies before it writes its steps, the windows of an earlier run in this folder
    // must not be taken for its own.
    fs::remove(stepsFile);

    // The child inherits copies of unwritten buffers and would print them a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The default action of SIGALRM ends the process, so a hung run reaches the parent as a
        // death by signal.
        alarm(kChildSeconds);
        // Set after the fork, so the test process keeps its own environment.
        setenv("VELTARO_SIM", bench.c_str(), 1);
        setenv("VELTARO_TIME_SCALE", "0", 1);
        // What the driver prints stays out of the test's output.
        if (!std::freopen((folder / "child.log").c_str(), "w", stdout) ||
            !std::freopen((folder / "child.log").c_str(), "a", stderr))
            _exit(3);
        // The windows are written only once the whole fitting has returned, so a child ended by a
        // signal during it leaves no steps file.
        const Json steps =
            driveFitting(callsOf(cell.family), vt::test::binDir() / "ExtProgrammer.so");
        {
            std::ofstream out(stepsFile);  // closed before _exit, which flushes nothing
            for (const Json& step : steps) out << step.dump() << "\n";
        }
        // Leaves without running the exit handlers and static destructors copied from the test
        // process.
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        outcome.violations.push_back({"-", "start", "the run's process did not start"});
        return outcome;
    }
    if (WIFSIGNALED(status))
        outcome.violations.push_back(
            {"-", "run",
             "the driver's process ended by signal " + std::to_string(WTERMSIG(status))});

    const std::vector<StepWindow> steps = readStepWindows(stepsFile);
    // Every call of the clean run succeeds, or the glitched runs would cover less than they say.
    for (const StepWindow& w : steps) {
        // In a glitched run failed calls are expected, so only the clean run is held to success.
        if (fault.kind != Fault::None) break;
        for (const Json& ear : w.result)
            if (!ear.value("success", false))
                outcome.violations.push_back(
                    {"-", w.action,
                     "the clean run answered code " + ear.value("errCode", Json()).dump()});
    }
    // A death by signal has already been reported above, so an empty list counts here only when
    // the child exited by itself.
    if (steps.empty() && !WIFSIGNALED(status))
        outcome.violations.push_back({"-", "start", "the driver library did not load"});
    // Also runs after a violation above, since the bench's record can show what the driver did
    // before it ended.
    judgeRun(cell, record, steps, outcome);
    return outcome;
}

}  // namespace vt::safety
