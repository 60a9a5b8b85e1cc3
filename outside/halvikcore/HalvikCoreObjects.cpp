// The objects of the Halvik library stand-in: core, catalog, libraries, products with their
// parameters and response model, memory images and the programmers that reach the bench.
#include <algorithm>
#include <optional>
#include <type_traits>

#include "HalvikCoreSim.h"
#include "bench/Identity.h"

namespace halvikcore {

namespace {

// A fixed list of shared objects. Callers receive references to the stored items and not copies,
// so a value set through one collection shows in another that holds the same items.
template <class T>
class Collection final : public Obj<ICollection<T>> {
public:
    explicit Collection(std::vector<Ref<T>> items) : items_(std::move(items)) {}
    HRESULT Count(std::int32_t* count) override {
        return this->quiet("Count",
                           [&] { this->out(count) = static_cast<std::int32_t>(items_.size()); });
    }
    HRESULT Item(std::int32_t index, Ref<T>* item) override {
        return this->quiet("Item", [&] {
            // Indexes start at 0, and the last valid one is Count - 1. The sign is tested before
            // the cast, which would turn a negative index into a huge one.
            if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
                throw std::out_of_range("Index out of range: " + std::to_string(index));
            this->out(item) = items_[static_cast<std::size_t>(index)];
        });
    }
    // Searches in list order, so the first of several equal names wins. For an element type
    // without INamed the search is compiled out and every name ends in the throw.
    HRESULT ItemByName(const std::string& name, Ref<T>* item) override {
        return this->quiet("Item", [&] {
            if constexpr (std::is_base_of_v<INamed, T>) {
                for (const auto& candidate : items_) {
                    std::string own;
                    // An item whose GetName fails is passed over and does not end the search.
                    if (candidate->GetName(&own) == S_OK && own == name) {
                        this->out(item) = candidate;
                        return;
                    }
                }
            }
            throw std::out_of_range("No item named " + name);
        });
    }

private:
    std::vector<Ref<T>> items_;
};

class Named final : public Obj<INamed> {
public:
    explicit Named(std::string name) : name_(std::move(name)) {}
    HRESULT GetName(std::string* name) override {
        return quiet("GetName", [&] { out(name) = name_; });
    }

private:
    std::string name_;
};

// Turns a parameter index into its real value: index 30 of "AGCO" gives 80 + 30 * 1 = 110. The
// index is not checked against the range. Only a reference to the definition is kept, which works
// because programDefs and commonDefs never free their lists.
class Scale final : public Obj<IScale> {
public:
    explicit Scale(const ParamDef& def) : def_(def) {}
    HRESULT ToReal(std::int32_t index, double* value) override {
        return quiet("ToReal", [&] { out(value) = def_.realBase + index * def_.realStep; });
    }

private:
    const ParamDef& def_;
};

class Items final : public Obj<IItems> {
public:
    explicit Items(const ParamDef& def) : def_(def) {}
    HRESULT GetText(std::int32_t index, std::string* text) override {
        return quiet("GetText", [&] {
            // Text 0 belongs to the minimum, so the index is shifted first. A numeric parameter
            // has no texts, and each index throws.
            const std::int32_t i = index - def_.min;
            if (i < 0 || static_cast<std::size_t>(i) >= def_.texts.size())
                throw std::out_of_range("No text for value " + std::to_string(index));
            out(text) = def_.texts[static_cast<std::size_t>(i)];
        });
    }

private:
    const ParamDef& def_;
};

// A parameter of a product: holds the current value within the definition's range.
class ProductParameter final : public Obj<IParameter2> {
public:
    explicit ProductParameter(const ParamDef& def) : def_(def), value_(def.init) {}
    HRESULT GetName(std::string* name) override {
        return quiet("GetName", [&] { out(name) = def_.name; });
    }
    HRESULT Kind(std::int32_t* kind) override {
        return quiet("Kind", [&] { out(kind) = def_.kind; });
    }
    HRESULT GetValue(std::int32_t* value) override {
        return quiet("GetValue", [&] { out(value) = value_; });
    }
    HRESULT SetValue(std::int32_t value) override {
        return run("SetValue", args(def_.name, value), def_.name, true, [&] {
            // A value out of range is refused and the old one stays; load below clamps instead.
            if (value < def_.min || value > def_.max)
                throw std::out_of_range(def_.name + ": value " + std::to_string(value) +
                                        " out of range");
            value_ = value;
        });
    }
    HRESULT GetMin(std::int32_t* value) override {
        return quiet("GetMin", [&] { out(value) = def_.min; });
    }
    HRESULT GetMax(std::int32_t* value) override {
        return quiet("GetMax", [&] { out(value) = def_.max; });
    }
    HRESULT Scale(Ref<IScale>* scale) override {
        // The qualified name is needed because inside this class Scale means the method, which
        // hides the class of that name. The same holds for Items.
        return quiet("Scale", [&] { out(scale) = std::make_shared<halvikcore::Scale>(def_); });
    }
    HRESULT Unit(std::string* unit) override {
        return quiet("Unit", [&] { out(unit) = def_.unit; });
    }
    HRESULT Items(Ref<IItems>* items) override {
        return quiet("Items", [&] { out(items) = std::make_shared<halvikcore::Items>(def_); });
    }
    // Plain access for Product, which collects and loads values without going through the
    // interface calls.
    const std::string& name() const { return def_.name; }
    std::int32_t value() const { return value_; }
    // Loading an image takes stored values as they are, clamped to the range.
    void load(std::int32_t value) { value_ = std::clamp(value, def_.min, def_.max); }

private:
    const ParamDef& def_;
    std::int32_t value_;
};

class Image;

// A named value of an image; writing it changes the image.
class ImageParameter final : public Obj<IParameter2> {
public:
    // Shares the map with its image, so a write shows in the image at once, and the map stays
    // alive even when the image itself has been released.
    ImageParameter(std::shared_ptr<Values> values, std::string name)
        : values_(std::move(values)), name_(std::move(name)) {}
    HRESULT GetName(std::string* name) override {
        return quiet("GetName", [&] { out(name) = name_; });
    }
    HRESULT Kind(std::int32_t* kind) override {
        return quiet("Kind", [&] { out(kind) = kindNumeric; });
    }
    HRESULT GetValue(std::int32_t* value) override {
        // Throws when the name has left the map, which can happen after a programmer has read
        // other contents into the same image.
        return quiet("GetValue", [&] { out(value) = values_->at(name_); });
    }
    HRESULT SetValue(std::int32_t value) override {
        // Takes the value without a range check and adds the name again if it is gone.
        return quiet("SetValue", [&] { (*values_)[name_] = value; });
    }
    HRESULT GetMin(std::int32_t* value) override {
        // An image value carries no definition, so the whole 32-bit range is reported.
        return quiet("GetMin", [&] { out(value) = INT32_MIN; });
    }
    HRESULT GetMax(std::int32_t* value) override {
        return quiet("GetMax", [&] { out(value) = INT32_MAX; });
    }
    HRESULT Scale(Ref<IScale>*) override {
        return quiet("Scale", [] { throw std::logic_error("No scale"); });
    }
    HRESULT Unit(std::string* unit) override {
        return quiet("Unit", [&] { out(unit).clear(); });
    }
    HRESULT Items(Ref<IItems>*) override {
        return quiet("Items", [] { throw std::logic_error("No items"); });
    }

private:
    std::shared_ptr<Values> values_;
    std::string name_;
};

// The container in which settings travel between a product and an instrument. BuildImage fills one
// from the product and the programmer writes it; in the other direction the programmer reads into
// one and LoadImage takes it over.
class Image final : public Obj<IMemory2> {
public:
    explicit Image(std::int32_t kind) : kind_(kind) {}
    HRESULT Parameters(Ref<IParameters>* parameters) override {
        return quiet("Parameters", [&] {
            std::vector<Ref<IParameter2>> items;
            // The list of names is fixed at this moment while the values stay live. Names added to
            // the image later need a new call.
            for (const auto& [name, value] : *values)
                items.push_back(std::make_shared<ImageParameter>(values, name));
            out(parameters) = std::make_shared<Collection<IParameter2>>(std::move(items));
        });
    }
    HRESULT Clone(std::int32_t flag, Ref<IMemory2>* copy) override {
        return run("Clone", args(flag), {}, true, [&] {
            // Copies the contents of the map and not the pointer; otherwise a write to the clone
            // would change the original as well.
            auto made = std::make_shared<Image>(kind_);
            *made->values = *values;
            made->raw = raw;
            made->changes = changes;
            out(copy) = made;
        });
    }
    HRESULT ChangeCount(std::int32_t* count) override {
        return quiet("Changes", [&] { out(count) = changes; });
    }
    std::int32_t kind() const { return kind_; }

    // Shared with the ImageParameter objects handed out. Replace the contents and not the pointer,
    // or those objects would go on working with the old map.
    std::shared_ptr<Values> values = std::make_shared<Values>();
    std::vector<std::uint8_t> raw;
    // Set by BuildImage; images from NewImage or from a programmer read start at 0.
    std::int32_t changes = 0;

private:
    std::int32_t kind_;
};

// Gives access to the members behind the interface. A null reference and an image of another class
// both fail the cast and throw, so callers can use the result without a check.
Image& imageOf(const Ref<IMemory2>& image) {
    auto* own = dynamic_cast<Image*>(image.get());
    if (own == nullptr) throw std::invalid_argument("Not an image of this library");
    return *own;
}

class Product;

// Calculates from a copy of the product's values, taken by Recalculate. Changes to a parameter
// have no effect on Output until Recalculate runs again. The product must still exist when
// Recalculate is called, since only a reference to it is held.
class Response final : public Obj<IResponse> {
public:
    explicit Response(Product& product) : product_(product) {}
    HRESULT Recalculate() override;
    HRESULT Output(double level, double frequency, std::int32_t flag, double* output) override {
        return run("Output", args(flag), {}, false,
                   [&] { out(output) = modelOutput(code_, snapshot_, level, frequency); });
    }

private:
    Product& product_;
    std::int16_t code_ = 27;
    // Empty until the first Recalculate, so each parameter reads 0 and only the fixed -20 dB
    // remains: an input of 65 dB gives 45.
    Values snapshot_;
};

// Reads the shared state at each call, so setMemoryFlags also acts on objects handed out earlier.
// The flags follow the COM convention for booleans, where true is -1.
class MemoryState final : public Obj<IMemoryState> {
public:
    HRESULT FlagA(std::int16_t* v) override {
        return quiet("FlagA", [&] { out(v) = state().flagA ? -1 : 0; });
    }
    HRESULT FlagB(std::int16_t* v) override {
        return quiet("FlagB", [&] { out(v) = state().flagB ? -1 : 0; });
    }
    HRESULT FlagC(std::int16_t* v) override {
        return quiet("FlagC", [&] { out(v) = state().flagC ? -1 : 0; });
    }
};

// Works in a set order: SetRawSize fixes the length, NewRawImage makes an image of that length, a
// programmer read of memory -1 fills it, and ReadRaw copies the bytes out.
class MemoryRaw final : public Obj<IMemoryRaw> {
public:
    HRESULT SetRawSize(std::int32_t size) override {
        return run("SetRawSize", args(size), {}, true, [&] { size_ = size; });
    }
    HRESULT NewRawImage(std::int32_t kind, Ref<IMemory2>* image) override {
        return run("NewRawImage", args(kind), {}, true, [&] {
            auto made = std::make_shared<Image>(kind);
            // Without an earlier SetRawSize, or with a negative size, the image has no bytes.
            made->raw.assign(static_cast<std::size_t>(std::max(size_, 0)), 0);
            out(image) = made;
        });
    }
    HRESULT ReadRaw(const Ref<IMemory2>& image, std::int32_t size,
                    std::vector<std::uint8_t>* bytes) override {
        return run("ReadRaw", args(size), {}, true, [&] {
            const Image& own = imageOf(image);
            // The limit is the image's own length and not the size set above, because a programmer
            // read replaces the bytes together with their number. A smaller size returns the
            // leading bytes.
            if (size < 0 || static_cast<std::size_t>(size) > own.raw.size())
                throw std::out_of_range("Raw size beyond the image");
            out(bytes).assign(own.raw.begin(), own.raw.begin() + size);
        });
    }

private:
    std::int32_t size_ = 0;
};

// Holds the current settings of one product in two parameter sets, program and common. Images
// carry them in and out, and the response reads them through values().
class Product final : public Obj<IProduct2> {
public:
    Product(std::int16_t code, std::string name) : code_(code), name_(std::move(name)) {
        program_ = make(programDefs(code));
        common_ = make(commonDefs(code));
        // The response only stores the reference here and reads nothing from the product while it
        // is still being built.
        responses_ = std::make_shared<Collection<IResponse>>(
            std::vector<Ref<IResponse>>{std::make_shared<Response>(*this)});
    }
    HRESULT GetName(std::string* name) override {
        return quiet("GetName", [&] { out(name) = name_; });
    }
    // Each call makes a new collection around the same parameter objects, so values set through an
    // earlier collection remain visible.
    HRESULT ProgramParameters(Ref<IParameters>* parameters) override {
        return quiet("ProgramParameters", [&] { out(parameters) = collection(program_); });
    }
    HRESULT CommonParameters(Ref<IParameters>* parameters) override {
        return quiet("CommonParameters", [&] { out(parameters) = collection(common_); });
    }
    HRESULT Controller(Ref<INamed>* controller) override {
        return quiet("Controller", [&] {
            out(controller) = std::make_shared<Named>(code_ == 91 ? "GP523" : "GC5050");
        });
    }
    HRESULT Responses(Ref<ICollection<IResponse>>* responses) override {
        return quiet("Responses", [&] { out(responses) = responses_; });
    }
    HRESULT NewImage(std::int32_t kind, Ref<IMemory2>* image) override {
        // The new image has no values; it has to be filled by a read before LoadImage can take
        // anything from it.
        return run("NewImage", args(kind), {}, true,
                   [&] { out(image) = std::make_shared<Image>(kind); });
    }
    HRESULT BuildImage(std::int32_t kind, std::int32_t flag, const Ref<IMemory2>& base,
                       Ref<IMemory2>* image) override {
        return run("BuildImage", args(kind, flag, base ? "base" : "none"), {}, true, [&] {
            auto made = std::make_shared<Image>(kind);
            Values now = values();
            // Added by hand because values() covers only the defined parameters, and "Valid" is
            // not one of them.
            now["Valid"] = valid_;
            if (base) {
                // The base's own values stay; the current ones are compared with and laid over it.
                const Values& before = *imageOf(base).values;
                // Counts only names present on both sides with different values. If the base holds
                // VC 8 and WidebandGain 18 and the product holds VC 10 and WidebandGain 18, the
                // count is 1. Names missing from the base are added below without being counted.
                for (const auto& [name, value] : before) {
                    auto it = now.find(name);
                    if (it != now.end() && it->second != value) ++made->changes;
                }
                *made->values = before;
                for (const auto& [name, value] : now) (*made->values)[name] = value;
            } else {
                *made->values = now;
                // Without a base each value counts as changed: 62 program and 6 common values plus
                // "Valid" make 69 for the 3910, and 40 for the other product.
                made->changes = static_cast<std::int32_t>(now.size());
            }
            out(image) = made;
        });
    }
    HRESULT LoadImage(const Ref<IMemory2>& image) override {
        // Names the image lacks keep their current value, and names the product does not know are
        // skipped. An image of another class throws before any parameter is touched.
        return run("LoadImage", "", {}, true, [&] {
            const Values& loaded = *imageOf(image).values;
            for (auto* set : {&program_, &common_})
                for (auto& p : *set)
                    if (auto it = loaded.find(p->name()); it != loaded.end()) p->load(it->second);
            // Taken over as it is, without clamping, since no definition gives it a range.
            if (auto it = loaded.find("Valid"); it != loaded.end()) valid_ = it->second;
        });
    }
    HRESULT MemoryState(Ref<IMemoryState>* memoryState) override {
        return quiet("MemoryState",
                     [&] { out(memoryState) = std::make_shared<halvikcore::MemoryState>(); });
    }
    HRESULT MemoryRaw(Ref<IMemoryRaw>* raw) override {
        return quiet("MemoryRaw", [&] { out(raw) = raw_; });
    }

    std::int16_t code() const { return code_; }
    // Merges both sets into one map by name, as a copy; later changes to the parameters do not
    // reach it.
    Values values() const {
        Values all;
        for (const auto* set : {&program_, &common_})
            for (const auto& p : *set) all[p->name()] = p->value();
        return all;
    }

private:
    using Params = std::vector<std::shared_ptr<ProductParameter>>;
    static Params make(const std::vector<ParamDef>& defs) {
        Params made;
        for (const ParamDef& def : defs) made.push_back(std::make_shared<ProductParameter>(def));
        return made;
    }
    static Ref<IParameters> collection(const Params& params) {
        return std::make_shared<Collection<IParameter2>>(
            std::vector<Ref<IParameter2>>(params.begin(), params.end()));
    }
    std::int16_t code_;
    std::string name_;
    Params program_, common_;
    Ref<ICollection<IResponse>> responses_;
    // One object for the life of the product, so a size set through one MemoryRaw call still holds
    // when the next call returns it.
    Ref<IMemoryRaw> raw_ = std::make_shared<halvikcore::MemoryRaw>();
    std::int32_t valid_ = 1;
};

// Defined after Product because it needs the complete class. Code and values are taken together,
// so Output uses the band and channel layout that fits the values.
HRESULT Response::Recalculate() {
    return run("Recalculate", "", {}, false, [&] {
        code_ = product_.code();
        snapshot_ = product_.values();
    });
}

class Library final : public Obj<ILibrary2> {
public:
    Library(std::int16_t code, const std::string& prefix, int count) : code_(code) {
        std::vector<Ref<IProduct2>> made;
        // Names count from 0: the first product of "Halvik 3910 Library" is "Halvik 3910 Library
        // P0". The products share the library code, so they have the same definitions, but each
        // has its own values.
        for (int i = 0; i < count; ++i)
            made.push_back(std::make_shared<Product>(code, prefix + " P" + std::to_string(i)));
        products_ = std::make_shared<Collection<IProduct2>>(std::move(made));
    }
    HRESULT Products(Ref<ICollection<IProduct2>>* products) override {
        return quiet("Products", [&] { out(products) = products_; });
    }
    HRESULT LibraryId(std::int16_t* id) override {
        return quiet("LibraryId", [&] { out(id) = code_; });
    }

private:
    std::int16_t code_;
    Ref<ICollection<IProduct2>> products_;
};

// Can tell its name and numbers without building the library, whose products and parameters are
// made only on the first GetLibrary.
class CatalogEntry final : public Obj<ICatalogEntry> {
public:
    CatalogEntry(std::string name, std::int16_t code, int products)
        : name_(std::move(name)), code_(code), products_(products) {}
    HRESULT GetName(std::string* name) override {
        return quiet("GetName", [&] { out(name) = name_; });
    }
    HRESULT GetLibrary(Ref<ILibrary2>* library) override {
        return run("GetLibrary", "", {}, false, [&] {
            // Kept after the first call, so later callers get the same products with the settings
            // already made in them.
            if (!library_) library_ = std::make_shared<Library>(code_, name_, products_);
            out(library) = library_;
        });
    }
    HRESULT ManufacturerId(std::int16_t* id) override {
        return quiet("ManufacturerId", [&] { out(id) = manufacturerId; });
    }
    HRESULT LibraryId(std::int16_t* id) override {
        return quiet("LibraryId", [&] { out(id) = code_; });
    }

private:
    std::string name_;
    std::int16_t code_;
    int products_;
    Ref<ILibrary2> library_;
};

class ControllerInfo final : public Obj<IControllerInfo> {
public:
    explicit ControllerInfo(std::string name) : name_(std::move(name)) {}
    HRESULT GetName(std::string* name) override {
        return quiet("GetName", [&] { out(name) = name_; });
    }
    HRESULT MemoryCount(std::int32_t* count) override {
        return quiet("MemoryCount", [&] { out(count) = programMemories; });
    }

private:
    std::string name_;
};

// Holds the state as it was when the programmer asked; a later change in the instrument needs a
// new request.
class MemoryInfo final : public Obj<IMemoryInfo> {
public:
    explicit MemoryInfo(std::int32_t state) : state_(state) {}
    HRESULT State(std::int32_t* value) override {
        return quiet("State", [&] { out(value) = state_; });
    }

private:
    std::int32_t state_;
};

// Programmers 1 and 2 reach the bench ear of the channel through the mCard and the HI-PRO box
// (their interface types 1 and 0); programmer 0 reaches nothing. Every call of a programmer goes
// through its box on the bench, which records it under this library's name, fails it by the
// box's switches and loses it with the box pulled out.
class Programmer final : public Obj<IProgrammer2> {
public:
    // Index 0 leaves the box empty, which boxed and Open use to tell this programmer from the
    // other two.
    explicit Programmer(int index) : index_(index) {
        if (index == 1) box_ = vt::bench::Box::Mcard;
        if (index == 2) box_ = vt::bench::Box::Hipro;
    }
    HRESULT Open(std::int64_t window) override {
        // The window only goes into the recorded arguments. For programmer 0 the throw comes
        // before open_ is set, so its later calls fail in reach.
        return boxed("Open", args(window), [&] {
            if (index_ == 0) throw std::runtime_error("No programming interface connected");
            open_ = true;
        });
    }
    HRESULT Close() override {
        // Needs no open interface, so closing twice is not an error in itself.
        return boxed("Close", "", [&] { open_ = false; });
    }
    HRESULT GetControllerInfo(std::int16_t channel, std::int32_t flag,
                              Ref<IControllerInfo>* info) override {
        return boxed("GetControllerInfo", args(channel, flag),
                     [&] { out(info) = std::make_shared<ControllerInfo>(reach(channel).hybrid); });
    }
    HRESULT MemoryInfo(std::int16_t channel, std::int32_t memory, std::int32_t flag,
                       Ref<IMemoryInfo>* info) override {
        return boxed("MemoryInfo", args(channel, memory, flag), [&] {
            out(info) =
                std::make_shared<halvikcore::MemoryInfo>(reach(channel).states.at(program(memory)));
        });
    }
    HRESULT ReadIdMemory(std::int16_t channel, Ref<IMemory2>* image) override {
        return boxed("ReadIdMemory", args(channel), [&] {
            // Identity images get kind 1, while program images from ReadMemory get kind 0. The
            // image receives a copy, so editing it does not alter the instrument.
            auto made = std::make_shared<Image>(1);
            *made->values = reach(channel).identity;
            out(image) = made;
        });
    }
    // Replaces the contents of the caller's image in place: values it held before are gone, while
    // its raw bytes stay.
    HRESULT ReadIdImage(std::int16_t channel, const Ref<IMemory2>& image) override {
        return boxed("ReadIdImage", args(channel),
                     [&] { *imageOf(image).values = reach(channel).identity; });
    }
    // Returns what the latest write or burn left, from lastWritten. After a burn with VC 9 and a
    // write with VC 12 it reads 12, although the permanent memory still holds 9.
    HRESULT ReadMemory(std::int16_t channel, std::int32_t memory, Ref<IMemory2>* image) override {
        return boxed("ReadMemory", args(channel, memory), [&] {
            auto made = std::make_shared<Image>(0);
            *made->values = reach(channel).lastWritten.at(program(memory));
            out(image) = made;
        });
    }
    HRESULT ReadMemoryInto(std::int16_t channel, std::int32_t memory,
                           const Ref<IMemory2>& image) override {
        return boxed("ReadMemoryInto", args(channel, memory), [&] {
            HalvikInstrument& instrument = reach(channel);
            Image& own = imageOf(image);
            // Memory -1 means the raw memory and must be handled before program(), which rejects
            // negative numbers. The image's named values are not touched in this case.
            if (memory == -1) {
                own.raw.assign(instrument.raw.begin(), instrument.raw.end());
            } else {
                *own.values = instrument.lastWritten.at(program(memory));
            }
        });
    }
    // Lays the image over the working memory: names missing from the image keep their value, and
    // names the product does not define are added, which foreignNames later counts. The permanent
    // memory stays as it was until BurnMemory.
    HRESULT WriteMemory(std::int16_t channel, std::int32_t memory,
                        const Ref<IMemory2>& image) override {
        return boxed("WriteMemory", args(channel, memory), [&] {
            HalvikInstrument& instrument = reach(channel);
            // The memory number and the image are checked before recordChanges starts, so a bad
            // argument throws while the instrument is still unchanged.
            const std::size_t p = program(memory);
            const Values& values = *imageOf(image).values;
            vt::bench::recordChanges(instrument, channel, [&] {
                for (const auto& [name, value] : values) instrument.working[p][name] = value;
            });
            // Copies the whole merged program and not just the image, so the next read also
            // returns the values the image did not contain.
            instrument.lastWritten[p] = instrument.working[p];
        });
    }
    // The same merge as WriteMemory but into the permanent memory. The working memory is left
    // alone, so the two can differ afterwards.
    HRESULT BurnMemory(std::int16_t channel, std::int32_t memory, const Ref<IMemory2>& image,
                       std::int32_t flag) override {
        return boxed("BurnMemory", args(channel, memory, flag), [&] {
            HalvikInstrument& instrument = reach(channel);
            const std::size_t p = program(memory);
            const Values& values = *imageOf(image).values;
            vt::bench::recordChanges(instrument, channel, [&] {
                for (const auto& [name, value] : values) instrument.permanent[p][name] = value;
            });
            // From here on reads show the permanent program, even where an earlier write had set
            // other working values.
            instrument.lastWritten[p] = instrument.permanent[p];
        });
    }
    HRESULT SelectMemory(std::int16_t channel, std::int32_t memory) override {
        // Both helpers are called for their checks alone: a closed interface, a wrong channel, a
        // missing instrument or a bad memory number throws. The states in the instrument do not
        // change.
        return boxed("SelectMemory", args(channel, memory), [&] {
            reach(channel);
            (void)program(memory);
        });
    }

private:
    // Runs a programmer call: the library's own record and switches, then the box's.
    template <class Body>
    HRESULT boxed(const std::string& op, const std::string& arguments, Body body) {
        return run(op, arguments, {}, true, [&] {
            // Programmer 0 has no box to pass through, so its body runs directly.
            if (!box_) return body();
            auto& bench = vt::bench::Bench::instance();
            // A true result means that the box fails this call; the throw keeps the body from
            // touching the instrument.
            if (bench.enter(*box_, op + (arguments.empty() ? "()" : arguments), E_FAIL,
                            "HalvikCore"))
                throw std::runtime_error("The programming interface failed");
            // Asked only after enter, so the box sees the call even when it is pulled out.
            // Clearing open_ means that plugging the box in again is not enough: Open has to be
            // called before the next access.
            if (bench.box(*box_).absent) {
                open_ = false;
                throw std::runtime_error("No programming interface connected");
            }
            body();
        });
    }
    // Looks up the instrument anew for each call, so one exchanged on the bench is found without
    // reopening. The order of the checks decides which error a caller sees: a closed interface
    // comes before a wrong channel, and that before a missing instrument.
    HalvikInstrument& reach(std::int16_t channel) const {
        if (!open_) throw std::runtime_error("The programming interface is not open");
        if (channel != 0 && channel != 1)
            throw std::invalid_argument("No channel " + std::to_string(channel));
        return instrumentOn(channel);
    }
    // Turns a memory number into an array index, and throws before a negative number could become
    // a large unsigned one.
    static std::size_t program(std::int32_t memory) {
        if (memory < 0 || memory >= programMemories)
            throw std::out_of_range("No memory " + std::to_string(memory));
        return static_cast<std::size_t>(memory);
    }
    int index_;
    std::optional<vt::bench::Box> box_;
    // Belongs to the programmer object, which its entry shares among callers: when one of them
    // closes it, it is closed for the others too.
    bool open_ = false;
};

class ProgrammerEntry final : public Obj<IProgrammerEntry> {
public:
    explicit ProgrammerEntry(int index) : programmer_(std::make_shared<Programmer>(index)) {}
    HRESULT GetProgrammer(Ref<IProgrammer2>* programmer) override {
        return quiet("GetProgrammer", [&] { out(programmer) = programmer_; });
    }

private:
    Ref<IProgrammer2> programmer_;
};

// Root of the object tree. Programmers and catalog are made on first use and then kept, so
// repeated calls lead to the same open interfaces and the same product settings.
class Core final : public Obj<ICore> {
public:
    HRESULT Programmers(Ref<ICollection<IProgrammerEntry>>* programmers) override {
        return run("Programmers", "", {}, false, [&] {
            if (!programmers_) {
                std::vector<Ref<IProgrammerEntry>> made;
                // The position in the collection is the programmer's index and so decides its box;
                // changing the order or the count changes which box a caller reaches.
                for (int i = 0; i < 3; ++i) made.push_back(std::make_shared<ProgrammerEntry>(i));
                programmers_ = std::make_shared<Collection<IProgrammerEntry>>(std::move(made));
            }
            out(programmers) = programmers_;
        });
    }
    HRESULT Catalog(Ref<ICollection<ICatalogEntry>>* catalog) override {
        return run("Catalog", "", {}, false, [&] {
            // Keeping the collection also keeps each entry's library, and with it the parameter
            // values set by earlier callers.
            if (!catalog_) {
                catalog_ =
                    std::make_shared<Collection<ICatalogEntry>>(std::vector<Ref<ICatalogEntry>>{
                        std::make_shared<CatalogEntry>("Halvik 3910 Library", 27, 6),
                        std::make_shared<CatalogEntry>("Halvik angel4 Library", 91, 4)});
            }
            out(catalog) = catalog_;
        });
    }

private:
    Ref<ICollection<IProgrammerEntry>> programmers_;
    Ref<ICollection<ICatalogEntry>> catalog_;
};

}  // namespace

// Each core has its own programmers and products, while the call record, the failure switches and
// the bench instruments are common to all cores.
Ref<ICore> createCore() {
    return std::make_shared<Core>();
}

}  // namespace halvikcore
