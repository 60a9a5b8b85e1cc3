// THalvikChip: construction, selection of programmer, library and product, hybrid detection and
// instrument identification.
#include "Halvikpublic.h"

#include <iostream>

namespace halvik {

// One variable serves all chip objects, and its address is what "ProductSN" yields in the
// translator. After two sides are identified it holds the later number, while each object keeps
// its own in Serial.
std::int32_t SerialNumber = 0;

namespace {

// Failures of the library become the operation's code.
template <class Body>
std::int32_t Guarded(std::int32_t failure, Body body) {
    try {
        body();
        return 0;
    } catch (const std::exception&) {
        return failure;
    }
}

// An exception from either step passes through to the Guarded call around the caller and becomes
// its result code.
std::int32_t ValueByName(const Ref<IParameters>& params, const std::string& name) {
    auto parameter = Get<Ref<IParameter2>>(params, &IParameters::ItemByName, name);
    return Get<std::int32_t>(parameter, &IParameter2::GetValue);
}

// This system has no top-level windows of other programs: the library is opened with window 0.
std::int64_t FindHostWindow(const std::string&) {
    return 0;
}

bool IsGc50(const std::string& hybrid) {
    return hybrid == "GC5050" || hybrid == "GC5020" || hybrid == "GC5052" || hybrid == "GC5055";
}

}  // namespace

// Ready starts true here although its declaration says false. Stale starts true as well, as it
// does again after each identification.
THalvikChip::THalvikChip() {
    Ready = true;
    Stale = true;
    ProductSelected = false;
    CurrentProgram = 0;
    ProgramCount = 3;
    LibraryCode = LibraryCode3910;
    ProductIndex = 0;
}

THalvikChip::~THalvikChip() {
    // CloseProgrammer turns a standard exception into a code, which is dropped here; an exception
    // leaving a destructor would end the process.
    CloseProgrammer();
}

std::int32_t THalvikChip::SelectProgrammer(std::int32_t index) {
    return Guarded(rcOpenFailed, [&] {
        auto entry = Get<Ref<IProgrammerEntry>>(Core.Programmers(),
                                                &ICollection<IProgrammerEntry>::Item, index);
        // Programmer is assigned only once both lookups have returned, so an exception leaves the
        // earlier one selected.
        Programmer = Get<Ref<IProgrammer2>>(entry, &IProgrammerEntry::GetProgrammer);
    });
}

// Takes the first catalog entry whose name contains the given text, with case respected. An empty
// text is contained in any name and so selects the first entry.
std::int32_t THalvikChip::SelectLibrary(const std::string& name) {
    return Guarded(rcNoChipObject, [&] {
        auto catalog = Core.Catalog();
        const std::int32_t count = Get<std::int32_t>(catalog, &ICollection<ICatalogEntry>::Count);
        for (std::int32_t i = 0; i < count; ++i) {
            auto entry = Get<Ref<ICatalogEntry>>(catalog, &ICollection<ICatalogEntry>::Item, i);
            if (Get<std::string>(entry, &ICatalogEntry::GetName).find(name) == std::string::npos)
                continue;
            auto library = Get<Ref<ILibrary2>>(entry, &ICatalogEntry::GetLibrary);
            auto products = Get<Ref<ICollection<IProduct2>>>(library, &ILibrary2::Products);
            // The names are collected locally and stored only after the last product was read, so
            // Library and ProductNames change together.
            std::vector<std::string> names;
            const std::int32_t n = Get<std::int32_t>(products, &ICollection<IProduct2>::Count);
            for (std::int32_t p = 0; p < n; ++p)
                names.push_back(Get<std::string>(
                    Get<Ref<IProduct2>>(products, &ICollection<IProduct2>::Item, p),
                    &IProduct2::GetName));
            Library = library;
            ProductNames = std::move(names);
            return;
        }
        // Caught by the surrounding Guarded, so the caller receives rcNoChipObject and the
        // previous library stays selected.
        throw EOleException(E_INVALIDARG, "No library named " + name);
    });
}

// Needs a library from SelectLibrary, because the index counts within that library's products.
std::int32_t THalvikChip::SelectProduct(std::int32_t index) {
    return Guarded(rcDetectFailed, [&] {
        auto products = Get<Ref<ICollection<IProduct2>>>(Library, &ILibrary2::Products);
        Product = Get<Ref<IProduct2>>(products, &ICollection<IProduct2>::Item, index);
        ProgramParams = Get<Ref<IParameters>>(Product, &IProduct2::ProgramParameters);
        CommonParams = Get<Ref<IParameters>>(Product, &IProduct2::CommonParameters);
        // Values and the current parameter belong to the product selected before, so they are
        // emptied; the row count stays fixed.
        for (auto& row : ProgramValues) row.clear();
        CurrentParam.reset();
        // Set last, so a first selection that fails halfway does not count as selected.
        ProductSelected = true;
    });
}

std::int32_t THalvikChip::OpenProgrammer(const std::string& hostName) {
    const std::string name = hostName.empty() ? "VeltaroFit" : hostName;
    // Written out instead of using Guarded because the exception's text is needed for the message.
    try {
        Call(Programmer, &IProgrammer2::Open, FindHostWindow(name));
        return 0;
    } catch (const std::exception& e) {
        // The user's message box: a line on standard error.
        std::cerr << "HalvikDLL: " << e.what() << '\n';
        return rcOpenFailed;
    }
}

std::int32_t THalvikChip::CloseProgrammer() {
    return Guarded(rcOpenFailed, [&] { Call(Programmer, &IProgrammer2::Close); });
}

// Reads the controller and its memories through the selected programmer. It must run before
// ReadIdentity, which chooses its path by Gc50Family and uses HybridName and DefaultMemory.
std::int32_t THalvikChip::DetectHybrid() {
    return Guarded(rcDetectFailed, [&] {
        ControllerInfo =
            Get<Ref<IControllerInfo>>(Programmer, &IProgrammer2::GetControllerInfo, Side, 0);
        HybridName = Get<std::string>(ControllerInfo, &IControllerInfo::GetName);
        // -1 stands for no such memory and also clears the result of an earlier detection.
        DefaultMemory = -1;
        ActiveMemory = -1;
        const std::int32_t count = Get<std::int32_t>(ControllerInfo, &IControllerInfo::MemoryCount);
        for (std::int32_t i = 0; i < count; ++i) {
            auto info = Get<Ref<IMemoryInfo>>(Programmer, &IProgrammer2::MemoryInfo, Side, i, 0);
            const std::int32_t state = Get<std::int32_t>(info, &IMemoryInfo::State);
            // The first memory in state 0 is kept, but the last one in state 1 wins. States 1, 0,
            // 0, 1 give DefaultMemory 1 and ActiveMemory 3.
            if (state == 0 && DefaultMemory == -1) {
                DefaultMemory = i;
            } else if (state == 1) {
                ActiveMemory = i;
            }
        }
        Gc50Family = IsGc50(HybridName);
    });
}

// Reads the identity from the instrument and then its serial number from raw memory. Programmer
// and Product must be set and DetectHybrid must have run; the Gc50Family path also needs Library.
// The two reference arguments are written only on some paths, so the caller should initialise
// them.
std::int32_t THalvikChip::ReadIdentity(std::int16_t& libraryCode, std::int16_t& productIndex) {
    return Guarded(rcNoChipObject, [&] {
        bool identified = true;
        if (Gc50Family) {
            IdentityImage = Get<Ref<IMemory2>>(Programmer, &IProgrammer2::ReadIdMemory, Side);
            auto params = Get<Ref<IParameters>>(IdentityImage, &IMemory2::Parameters);
            SerialNumber = ValueByName(params, "SerialID");
            Serial = SerialNumber;
            const std::int32_t libraryId = ValueByName(params, "LibraryID");
            const std::int32_t productId = ValueByName(params, "ProductID");
            const std::int32_t manufacturerId = ValueByName(params, "ManID");
            if (libraryId != Get<std::int16_t>(Library, &ILibrary2::LibraryId) || ProductSelected) {
                identified = false;
                auto catalog = Core.Catalog();
                const std::int32_t count =
                    Get<std::int32_t>(catalog, &ICollection<ICatalogEntry>::Count);
                // Searches for an entry that agrees in both manufacturer and library; the loop
                // condition ends the search at the first that also has the product.
                for (std::int32_t i = 0; i < count && !identified; ++i) {
                    auto entry =
                        Get<Ref<ICatalogEntry>>(catalog, &ICollection<ICatalogEntry>::Item, i);
                    if (Get<std::int16_t>(entry, &ICatalogEntry::ManufacturerId) !=
                            manufacturerId ||
                        Get<std::int16_t>(entry, &ICatalogEntry::LibraryId) != libraryId)
                        continue;
                    auto products = Get<Ref<ICollection<IProduct2>>>(
                        Get<Ref<ILibrary2>>(entry, &ICatalogEntry::GetLibrary),
                        &ILibrary2::Products);
                    // Product indexes start at 0, so a productId of 5 needs a count of at least 6.
                    if (Get<std::int32_t>(products, &ICollection<IProduct2>::Count) <= productId)
                        continue;
                    identified = true;
                    libraryCode = static_cast<std::int16_t>(libraryId);
                    productIndex = static_cast<std::int16_t>(productId);
                }
            }
            if (identified) {
                IdentityImage = Get<Ref<IMemory2>>(Product, &IProduct2::NewImage, 1);
                Call(Programmer, &IProgrammer2::ReadIdImage, Side, IdentityImage);
                Call(Product, &IProduct2::LoadImage, IdentityImage);
                auto controller = Get<Ref<INamed>>(Product, &IProduct2::Controller);
                if (Get<std::string>(controller, &INamed::GetName) != "GC5020") {
                    Ref<IMemoryState> memoryState =
                        Get<Ref<IMemoryState>>(Product, &IProduct2::MemoryState);
                    // The flags' status is not examined: a failed flag reads false.
                    auto flag = [&](HRESULT (IMemoryState::*read)(std::int16_t*)) {
                        std::int16_t value = 0;
                        (memoryState.get()->*read)(&value);
                        return value != 0;
                    };
                    const bool a = flag(&IMemoryState::FlagA), b = flag(&IMemoryState::FlagB),
                               c = flag(&IMemoryState::FlagC);
                    // FlagB decides only together with another flag: with FlagA the identification
                    // is withdrawn, with FlagC alone beside it ActiveMemoryMode is switched on.
                    if (a && b) {
                        identified = false;
                    } else if (c && b) {
                        ActiveMemoryMode = true;
                    }
                }
            }
        } else {
            // Outside the Gc50Family both codes are taken straight from the identity memory,
            // without a catalog search.
            IdentityImage = Get<Ref<IMemory2>>(Programmer, &IProgrammer2::ReadIdMemory, Side);
            auto params = Get<Ref<IParameters>>(IdentityImage, &IMemory2::Parameters);
            libraryCode = static_cast<std::int16_t>(ValueByName(params, "LibraryID"));
            productIndex = static_cast<std::int16_t>(ValueByName(params, "ProductID"));
        }
        if (identified) {
            const char* hybridParam =
                HybridName == "GP523" ? "HybridCode"
                : HybridName == "GC5050" || HybridName == "GC5020" || HybridName == "GC5055"
                    ? "HybridID"
                    : nullptr;
            // The parameter found is discarded. An exception from the lookup still ends the method
            // with rcNoChipObject, before the two base images below are dropped.
            if (hybridParam != nullptr)
                Get<Ref<IParameter2>>(Get<Ref<IParameters>>(IdentityImage, &IMemory2::Parameters),
                                      &IParameters::ItemByName, std::string(hybridParam));
            // Without a free memory there is nothing to start from.
            if (ActiveMemoryMode && DefaultMemory >= 0) {
                auto image = Get<Ref<IMemory2>>(Product, &IProduct2::NewImage, 0);
                Call(Programmer, &IProgrammer2::ReadMemoryInto, Side, DefaultMemory, image);
                Call(Product, &IProduct2::LoadImage, image);
            }
            // Images kept from before this identification must not serve as the base of a later
            // write or burn.
            WriteBase.reset();
            BurnBase.reset();
        }
        auto raw = Get<Ref<IMemoryRaw>>(Product, &IProduct2::MemoryRaw);
        Call(raw, &IMemoryRaw::SetRawSize, 128);
        auto rawImage = Get<Ref<IMemory2>>(raw, &IMemoryRaw::NewRawImage, 3);
        Call(Programmer, &IProgrammer2::ReadMemoryInto, Side, -1, rawImage);
        auto bytes = Get<std::vector<std::uint8_t>>(raw, &IMemoryRaw::ReadRaw, rawImage, 128);
        // The four bytes used below must exist; a shorter answer ends the method before the serial
        // number is touched.
        if (bytes.size() < 4) throw EOleException(E_FAIL, "Raw memory too short");
        // The first byte is the most significant: 0, 1, 226, 64 gives 65536 + 57856 + 64 = 123456.
        // Widening to unsigned first keeps a high first byte from overflowing a signed shift. This
        // replaces any number taken from "SerialID" above.
        SerialNumber = static_cast<std::int32_t>((std::uint32_t{bytes[0]} << 24) |
                                                 (std::uint32_t{bytes[1]} << 16) |
                                                 (std::uint32_t{bytes[2]} << 8) | bytes[3]);
        Serial = SerialNumber;
        ProgramRead.fill(false);
        Identified = true;
        Stale = true;
    });
}

// Builds a separate image for each of the four programs from the selected product. If one fails,
// Simulated and the bookkeeping below keep their earlier state.
bool THalvikChip::StartSimulation() {
    try {
        for (auto& memory : SimulatedMemory)
            memory = Get<Ref<IMemory2>>(Product, &IProduct2::BuildImage, 1, 0, Ref<IMemory2>());
    } catch (const std::exception&) {
        return false;
    }
    Simulated = true;
    ProgramRead.fill(false);
    // Only this side's number is cleared; the shared SerialNumber keeps its value.
    Serial = 0;
    Stale = true;
    return true;
}

}  // namespace halvik
