// THalvikChip: program selection, memory transfer, the parameter cache with its display texts,
// and the parameter operations behind GetParam, GetParamDetail and SetParam.
#include <charconv>
#include <cmath>

#include "Halvikpublic.h"

namespace halvik {

namespace {

// The match is exact and case-sensitive. Only parameters with one of these two units can show an
// open or short mark; for others a large or tiny value stays a number.
bool IsImpedanceUnit(const std::string& unit) {
    return unit == "kOhms" || unit == "k";
}

// The parts of a display text: the text, and whether it is an open/short mark.
struct TTextParts {
    std::string Text;
    std::string Unit;
    // Lets DisplayText leave the unit off a mark, so that it shows "(Open)" and not "(Open)kOhms".
    bool Mark = false;
};

// Builds the text as far as the library allows; `complete` tells whether it got to the end.
TTextParts BuildText(const Ref<IParameter2>& parameter, const char* open, const char* shorted,
                     bool& complete) {
    // Declared outside the try so that whatever was built before a failure is still returned.
    // ParameterText uses such a partial text, while DisplayText refuses it.
    TTextParts parts;
    complete = false;
    try {
        const std::int32_t kind = Get<std::int32_t>(parameter, &IParameter2::Kind);
        const std::int32_t value = Get<std::int32_t>(parameter, &IParameter2::GetValue);
        if (kind == kindNumeric) {
            const double x = Get<double>(Get<Ref<IScale>>(parameter, &IParameter2::Scale),
                                         &IScale::ToReal, value);
            // The unit is read before the text is chosen, because the open and short limits apply
            // to impedances only.
            parts.Unit = Get<std::string>(parameter, &IParameter2::Unit);
            // With the unit "kOhms", 1200 gives the open mark and 0.1 the short mark, while
            // exactly 1000 is still printed as "1000". Zero and negative values count as short.
            if (IsImpedanceUnit(parts.Unit) && x > 1000) {
                parts.Text = open;
                parts.Mark = true;
            } else if (IsImpedanceUnit(parts.Unit) && x <= 0.15) {
                parts.Text = shorted;
                parts.Mark = true;
            } else {
                parts.Text = FormatNumber(x);
            }
        } else if (kind == kindList || kind == kindListB) {
            // A kind that is neither numeric nor a list leaves the text empty, yet the build still
            // counts as complete.
            parts.Text = Get<std::string>(Get<Ref<IItems>>(parameter, &IParameter2::Items),
                                          &IItems::GetText, value);
        }
        // Numeric parameters have their unit already, so this spares them a second call into the
        // library.
        if (kind != kindNumeric) parts.Unit = Get<std::string>(parameter, &IParameter2::Unit);
        complete = true;
    } catch (const std::exception&) {
    }
    return parts;
}

}  // namespace

// Prints like %.15g but without regard to the locale: at most 15 significant digits and no
// trailing zeros, so 0.1 + 0.2 gives "0.3" and 2.50 gives "2.5".
std::string FormatNumber(double value) {
    // The longest result has a sign, 15 digits, a point and an exponent, about 22 characters, so
    // 64 leave ample room.
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

// The whole string must be a decimal integer that fits 32 bits. "12 dB", "5.0", "+5", " 5" and the
// empty string all fail. The output may be changed even then ("12 dB" leaves 12 in it), so use it
// only after true.
bool ParseWhole(const std::string& text, std::int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && first != last;
}

bool ParseNumber(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    // from_chars also accepts "inf" and "nan", hence the test for a finite value.
    return ec == std::errc() && end == last && first != last && std::isfinite(value);
}

// Text and unit are joined without a space, as in "2.5dB". If a library call failed on the way
// this throws instead of answering half a text; BuildParamCache and SetParamValue catch that and
// keep an empty text.
std::string DisplayText(const Ref<IParameter2>& parameter, bool withUnit) {
    bool complete = false;
    TTextParts parts = BuildText(parameter, "(Open)", "(Short)", complete);
    if (!complete) throw EOleException(E_FAIL, "No display text");
    if (withUnit && !parts.Mark) parts.Text += parts.Unit;
    return parts.Text;
}

// Unlike DisplayText this does not throw when the library fails but answers what was built so far,
// possibly nothing. It sets a space before the unit and gives marks their unit too, as in "Open
// kOhms". CanStepChannel relies on ParseWhole to refuse texts that are not whole numbers.
std::string ParameterText(const Ref<IParameter2>& parameter, bool withUnit) {
    bool complete = false;
    TTextParts parts = BuildText(parameter, "Open", "Short", complete);
    if (complete && withUnit && !parts.Unit.empty()) parts.Text += " " + parts.Unit;
    return parts.Text;
}

std::int32_t THalvikChip::ParamCount(const Ref<IParameters>& params) {
    return Get<std::int32_t>(params, &IParameters::Count);
}

// Slots count the program parameters first and the common ones after them: with 40 program
// parameters, slot 42 is common parameter 2. ParamCache uses the same numbering. The slot is not
// checked here, so callers must pass one in range.
Ref<IParameter2> THalvikChip::SlotParameter(std::int32_t slot) {
    const std::int32_t np = ParamCount(ProgramParams);
    if (slot < np) return Get<Ref<IParameter2>>(ProgramParams, &IParameters::Item, slot);
    return Get<Ref<IParameter2>>(CommonParams, &IParameters::Item, slot - np);
}

// Answers null when no valid program is selected, so callers test it before use. The row holds
// program parameters only, which makes it shorter than ParamCache whenever there are common ones.
std::vector<std::int32_t>* THalvikChip::CurrentRow() {
    if (CurrentProgram < 0 || CurrentProgram >= ProgramRows) return nullptr;
    return &ProgramValues[static_cast<std::size_t>(CurrentProgram)];
}

// Callers start element and slot at -1 and read from them what kind of name it was. Should the
// answered pointer lead into ParamCache, it holds only until BuildParamCache refills that vector.
std::int32_t* THalvikChip::Translate(const char* name, std::int32_t& element, std::int32_t& slot) {
    std::int32_t* found = MapParam(LibraryCode, name, element, ParamCache, slot);
    // Each side answers the serial of its own instrument, not of the one identified last.
    return found == &SerialNumber ? &Serial : found;
}

// Tells whether the selected program was once read successfully. WriteDevice and SaveDevice refuse
// to build an image without it; the range test comes first because it protects the index.
bool THalvikChip::CurrentProgramRead() const {
    return CurrentProgram >= 0 && CurrentProgram < ProgramRows &&
           ProgramRead[static_cast<std::size_t>(CurrentProgram)];
}

std::int32_t THalvikChip::SelectProgram(std::int16_t program) {
    // Only programs 0..3 have memories and rows.
    if (program < 0 || program >= ProgramRows) return 0;
    // Kept in a local until every call has succeeded, so a failure halfway changes no member. If
    // no memory reports state 1, the previous active memory stands; if several do, the last one
    // wins.
    std::int32_t active = ActiveMemory;
    // A simulated instrument's memories are chosen by number alone: it has no programmer.
    if (!Simulated) {
        try {
            Call(Programmer, &IProgrammer2::SelectMemory, Side, static_cast<std::int32_t>(program));
            const std::int32_t count =
                Get<std::int32_t>(ControllerInfo, &IControllerInfo::MemoryCount);
            for (std::int32_t i = 0; i < count; ++i) {
                auto info =
                    Get<Ref<IMemoryInfo>>(Programmer, &IProgrammer2::MemoryInfo, Side, i, 0);
                if (Get<std::int32_t>(info, &IMemoryInfo::State) == 1) active = i;
            }
        } catch (const std::exception&) {
            // The program stays the one last selected in full, so that the request, repeated,
            // selects again; the caller learns that the instrument did not follow.
            return rcReadFailed;
        }
    }
    // Selecting the same program again keeps the cache; a change makes the next GetParam read the
    // device unless SyncProgram restores the program first.
    if (program != CurrentProgram) Stale = true;
    CurrentProgram = program;
    ActiveMemory = active;
    return 0;
}

// Puts the values remembered for the selected program back into the product's parameters when the
// cache belongs to another program. This works without the instrument, since the row was filled
// when that program was read.
void THalvikChip::SyncProgram() {
    if (CacheProgram == CurrentProgram) return;
    const auto* row = CurrentRow();
    // A program never read has nothing to restore: the cache stays stale, so the next GetParam
    // reads that program instead of answering another program's values.
    if (row == nullptr || row->empty()) return;
    try {
        // The loop is bounded by both the row and the present parameter count, so a row of another
        // length cannot index past the collection.
        const std::size_t np = static_cast<std::size_t>(ParamCount(ProgramParams));
        for (std::size_t i = 0; i < row->size() && i < np; ++i) {
            CurrentParam = Get<Ref<IParameter2>>(ProgramParams, &IParameters::Item,
                                                 static_cast<std::int32_t>(i));
            Call(CurrentParam, &IParameter2::SetValue, (*row)[i]);
            if (i < ParamCache.size()) ParamCache[i].Value = (*row)[i];
        }
    } catch (const std::exception&) {
        // CacheProgram is still the old program here, so the next call starts the whole row over.
        return;
    }
    // Set only after the full row went through; clearing Stale keeps GetParam from reading the
    // device over the restored values.
    CacheProgram = CurrentProgram;
    Stale = false;
}

std::int32_t THalvikChip::ReadDevice() {
    if (CurrentProgram < 0 || CurrentProgram >= ProgramRows) return rcReadFailed;
    if (!Identified && !Simulated) return rcReadFailed;  // which product's layout is unknown
    const auto program = static_cast<std::size_t>(CurrentProgram);
    const std::int32_t rc = ReadMemory();
    // The flag opens the way to WriteDevice and SaveDevice. A failed read leaves it as it was, so
    // a program read earlier stays writable.
    if (rc == 0) ProgramRead[program] = true;
    return rc;
}

// Takes the image from one of three places: the simulated memory, the programmer's own image in
// active memory mode, or a new product image that the programmer fills. In each case LoadImage
// must come before BuildParamCache, which reads the product's parameters and not the image.
std::int32_t THalvikChip::ReadMemory() {
    try {
        if (Simulated) {
            // A clone is loaded so that the product does not work on the stored simulated memory
            // itself.
            auto image = Get<Ref<IMemory2>>(
                SimulatedMemory[static_cast<std::size_t>(CurrentProgram)], &IMemory2::Clone, -1);
            Call(Product, &IProduct2::LoadImage, image);
            Valid = true;
            BuildParamCache();
            return 0;
        }
        if (ActiveMemoryMode) {
            auto image = Get<Ref<IMemory2>>(Programmer, &IProgrammer2::ReadMemory, Side,
                                            static_cast<std::int32_t>(CurrentProgram));
            Call(Product, &IProduct2::LoadImage, image);
            BuildParamCache();
            return 0;
        }
        auto image = Get<Ref<IMemory2>>(Product, &IProduct2::NewImage, 0);
        Call(Programmer, &IProgrammer2::ReadMemoryInto, Side,
             static_cast<std::int32_t>(CurrentProgram), image);
        Call(Product, &IProduct2::LoadImage, image);
        // With a GC5020 controller the Valid parameter is not consulted; with any other name the
        // image must carry Valid equal to 1.
        if (Get<std::string>(Get<Ref<INamed>>(Product, &IProduct2::Controller), &INamed::GetName) !=
            "GC5020") {
            auto params = Get<Ref<IParameters>>(image, &IMemory2::Parameters);
            auto valid =
                Get<Ref<IParameter2>>(params, &IParameters::ItemByName, std::string("Valid"));
            Valid = Get<std::int32_t>(valid, &IParameter2::GetValue) == 1;
            // Leaving before BuildParamCache keeps ParamCache and the program's row as they were.
            // ReadDevice passes the code on and GetParam stays stale, so the next request reads
            // again.
            if (!Valid) return rcParamInvalid;
        }
        BuildParamCache();
        return 0;
    } catch (const std::exception&) {
        return rcReadFailed;
    }
}

// Takes a snapshot of the product's parameters into ParamCache and the current program's row. It
// has to run after anything that changes those parameters in bulk, as ReadMemory and Autofit do.
void THalvikChip::BuildParamCache() {
    try {
        // Names the program the cache now belongs to, which lets SyncProgram return at once while
        // that program stays selected.
        CacheProgram = CurrentProgram;
        const std::int32_t np = ParamCount(ProgramParams);
        const std::int32_t nc = ParamCount(CommonParams);
        auto* row = CurrentRow();
        // A row that is no longer empty is what SyncProgram takes as a program with values to
        // restore.
        if (row != nullptr) row->assign(static_cast<std::size_t>(np), 0);
        ParamCache.clear();
        ParamCache.resize(static_cast<std::size_t>(np + nc));
        for (std::int32_t i = 0; i < np + nc; ++i) {
            auto parameter = SlotParameter(i);
            THalvikParam& entry = ParamCache[static_cast<std::size_t>(i)];
            entry.Name = Get<std::string>(parameter, &IParameter2::GetName);
            entry.Value = Get<std::int32_t>(parameter, &IParameter2::GetValue);
            // The inner try keeps one parameter without a display text from ending the build; it
            // gets an empty text and the loop goes on.
            try {
                entry.Text = DisplayText(parameter, true);
            } catch (const std::exception&) {
                entry.Text.clear();
            }
            // Common parameters, from slot np on, are not kept per program and so stay out of the
            // row.
            if (row != nullptr && i < np) (*row)[static_cast<std::size_t>(i)] = entry.Value;
            entry.Max = Get<std::int32_t>(parameter, &IParameter2::GetMax);
            entry.Min = Get<std::int32_t>(parameter, &IParameter2::GetMin);
        }
    } catch (const std::exception&) {
    }
}

std::int32_t THalvikChip::WriteDevice() {
    if (!CurrentProgramRead()) return rcDetectFailed;  // nothing of the instrument's to build on
    try {
        if (Simulated) {
            // The stored memory is replaced only after BuildImage has returned, so a failure keeps
            // the old contents.
            auto& memory = SimulatedMemory[static_cast<std::size_t>(CurrentProgram)];
            memory = Get<Ref<IMemory2>>(Product, &IProduct2::BuildImage, 2, 0,
                                        Get<Ref<IMemory2>>(memory, &IMemory2::Clone, -1));
            return 0;
        }
        Ref<IMemory2> base;
        // BuildImage gets a clone, so WriteBase itself is untouched if building or writing fails.
        // Before the first write there is no base and an empty reference is passed.
        if (WriteBase) base = Get<Ref<IMemory2>>(WriteBase, &IMemory2::Clone, -1);
        auto image = Get<Ref<IMemory2>>(Product, &IProduct2::BuildImage, 2, 0, base);
        Call(Programmer, &IProgrammer2::WriteMemory, Side,
             static_cast<std::int32_t>(CurrentProgram), image);
        // Reached only after WriteMemory succeeded. The base just used is kept for the next write;
        // if there was none, one is built now.
        WriteBase =
            base ? base
                 : Get<Ref<IMemory2>>(Product, &IProduct2::BuildImage, 1, 0, Ref<IMemory2>());
        return 0;
    } catch (const std::exception&) {
        return rcDetectFailed;
    }
}

std::int32_t THalvikChip::SaveDevice() {
    if (!CurrentProgramRead()) return rcDetectFailed;  // nothing of the instrument's to build on
    try {
        if (Simulated) {
            auto& memory = SimulatedMemory[static_cast<std::size_t>(CurrentProgram)];
            memory = Get<Ref<IMemory2>>(Product, &IProduct2::BuildImage, 3, 0,
                                        Get<Ref<IMemory2>>(memory, &IMemory2::Clone, -1));
            return 0;
        }
        // Outside active memory mode a second image, built from a clone of IdentityImage, is
        // burned first, and only if it holds changes. It goes to ActiveMemory, whereas the program
        // image below goes to the selected program.
        if (!ActiveMemoryMode) {
            auto copy = Get<Ref<IMemory2>>(IdentityImage, &IMemory2::Clone, -1);
            auto image = Get<Ref<IMemory2>>(Product, &IProduct2::BuildImage, 1, 1, copy);
            if (Get<std::int32_t>(image, &IMemory2::ChangeCount) > 0) {
                Call(Programmer, &IProgrammer2::BurnMemory, Side, ActiveMemory, image, 0);
                // Replaced after the burn, so that after a failed burn the next save starts from
                // the same image again.
                IdentityImage = copy;
            }
        }
        Ref<IMemory2> base;
        if (BurnBase) base = Get<Ref<IMemory2>>(BurnBase, &IMemory2::Clone, -1);
        Ref<IMemory2> image;
        // An image not known to be valid is built with 1 instead of 3 as the first argument; for
        // GC5020 the Valid flag plays no part.
        const bool validImage = HybridName == "GC5020" || Valid;
        image = Get<Ref<IMemory2>>(Product, &IProduct2::BuildImage, validImage ? 3 : 1, 0, base);
        if (HybridName != "GC5020") {
            auto valid = Get<Ref<IParameter2>>(Get<Ref<IParameters>>(image, &IMemory2::Parameters),
                                               &IParameters::ItemByName, std::string("Valid"));
            // Stamps the flag that ReadMemory looks for: a program burned with 0 is answered there
            // with rcParamInvalid.
            Call(valid, &IParameter2::SetValue, Valid ? 1 : 0);
        }
        const auto program = static_cast<std::int32_t>(CurrentProgram);
        Call(Programmer, &IProgrammer2::BurnMemory, Side, program, image, 0);
        // In active memory mode the same image is also written after the burn.
        if (ActiveMemoryMode) Call(Programmer, &IProgrammer2::WriteMemory, Side, program, image);
        BurnBase = base
                       ? base
                       : Get<Ref<IMemory2>>(Product, &IProduct2::BuildImage, 1, 0, Ref<IMemory2>());
        // Later writes start from what was just burned. The clone keeps WriteBase and BurnBase two
        // separate objects.
        WriteBase = Get<Ref<IMemory2>>(BurnBase, &IMemory2::Clone, -1);
        return 0;
    } catch (const std::exception&) {
        return rcDetectFailed;
    }
}

// Changes only the remembered row, neither ParamCache nor the product's parameter. Slots outside
// the row, common parameters among them, are ignored: with a row of 40, slot 42 does nothing.
void THalvikChip::SetCacheValue(std::int32_t value, std::int32_t slot) {
    auto* row = CurrentRow();
    if (row != nullptr && slot >= 0 && static_cast<std::size_t>(slot) < row->size())
        (*row)[static_cast<std::size_t>(slot)] = value;
}

std::int32_t THalvikChip::GetParam(const char* name, std::int32_t** value, std::int32_t* count) {
    if (Stale) {
        // A failed read keeps the cache stale: the next GetParam reads again.
        // A read never writes or burns: only SaveParam makes anything permanent.
        if (const std::int32_t rc = ReadDevice(); rc != 0) return rc;
        Stale = false;
    }
    std::int32_t element = -1;
    std::int32_t slot = -1;
    std::int32_t* found = Translate(name, element, slot);
    // An element of -2 is the one case where a null pointer is no error.
    if (found == nullptr && element != -2) return rcParamInvalid;  // the chip lacks the parameter
    if (value != nullptr) *value = found;
    // An element still at -1 is a single value and counts 1; otherwise the element is passed as it
    // is, so 4 gives 4 and -2 gives -2.
    if (count != nullptr) *count = element == -1 ? 1 : element;
    return 0;
}

// Collects the label of each raw value by setting the live parameter to it and reading its text,
// then puts the cached value back. The answer points into the record from DetailRecord, so a later
// call that refills the record changes what the caller sees.
std::int32_t THalvikChip::GetParamDetail(const char* name, TPA** detail) {
    TDetailRecord& record = DetailRecord();
    std::int32_t element = -1;
    std::int32_t slot = -1;
    Translate(name, element, slot);
    if (element != -2) {
        if (slot < 0 || static_cast<std::size_t>(slot) >= ParamCache.size()) {
            // Nothing of the chip stands behind the name: an empty detail, not another's labels.
            record.Record.Max = 0;
            record.Record.Min = 0;
            record.SetTexts({});
        } else {
            const THalvikParam entry = ParamCache[static_cast<std::size_t>(slot)];
            // These two names list their labels from the top down. With Min 0 and Max 3, v runs 0,
            // 1, 2, 3 while u runs 3, 2, 1, 0.
            const bool mirrored = name != nullptr && (std::string(name) == "BEQGain" ||
                                                      std::string(name) == "MatrixGain");
            std::vector<std::string> labels;
            // The counter is 64 bits wide so that the loop ends even if Max is the largest 32-bit
            // value, and so that Max + Min cannot overflow.
            for (std::int64_t v = entry.Min; v <= entry.Max; ++v) {
                const auto u = static_cast<std::int32_t>(
                    mirrored ? std::int64_t{entry.Max} + entry.Min - v : v);
                std::string text;
                // A refused value leaves the text empty and is still added, which keeps each label
                // at its place in the range.
                SetParamValue(u, text, slot);
                labels.push_back(text);
            }
            record.Record.Max = entry.Max;
            record.Record.Min = entry.Min;
            record.SetTexts(labels);
            std::string restored;
            // The loop left the parameter at its last value; without this step, asking for labels
            // would change the setting. The text is not needed.
            SetParamValue(entry.Value, restored, slot);
        }
    }
    if (detail != nullptr) *detail = &record.Record;
    return 0;
}

// Sets the product's parameter and answers its new text without the unit. ParamCache and the
// program's row are not updated here.
std::int32_t THalvikChip::SetParamValue(std::int32_t value, std::string& text, std::int32_t slot) {
    if (slot < 0) return rcParamInvalid;
    try {
        CurrentParam = SlotParameter(slot);
        // The limits are asked from the parameter itself before anything is set, so a refused
        // value leaves it unchanged.
        if (value < Get<std::int32_t>(CurrentParam, &IParameter2::GetMin) ||
            value > Get<std::int32_t>(CurrentParam, &IParameter2::GetMax))
            return rcParamInvalid;  // nothing written
        Call(CurrentParam, &IParameter2::SetValue, value);
    } catch (const std::exception&) {
        return rcParamInvalid;
    }
    try {
        text = DisplayText(CurrentParam, false);
    } catch (const std::exception&) {
        // The value is already set at this point, so a missing text is no failure and the answer
        // stays 0.
        text.clear();
    }
    return 0;
}

}  // namespace halvik
