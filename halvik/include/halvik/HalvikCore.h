#pragma once
// The outside Halvik chip-programming library (coclass Core2) as the facade sees it. Its COM
// objects are abstract classes here: every operation answers a status and passes its value
// through a last out argument; objects are shared between caller and library.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Abi.h"
#include "platform/ComStatus.h"

namespace HalvikCore_TLB {

using namespace vt::com;  // HRESULT, S_OK, E_FAIL, ... and Failed

constexpr const char* CLASS_Core2 = "{4689781D-6EFD-41BC-950B-E6983890FA5C}";

// Error information every object of the library carries.
class IObject {
public:
    virtual ~IObject() = default;
    // Description of this object's last failed operation; valid until its next operation.
    virtual const char* ErrorDescription() = 0;
};

template <class T>
using Ref = std::shared_ptr<T>;

// A collection of the library: 0-based index or name.
template <class T>
class ICollection : public IObject {
public:
    virtual HRESULT Count(std::int32_t* count) = 0;
    virtual HRESULT Item(std::int32_t index, Ref<T>* item) = 0;
    virtual HRESULT ItemByName(const std::string& name, Ref<T>* item) = 0;
};

class INamed : public IObject {
public:
    virtual HRESULT GetName(std::string* name) = 0;
};

class IScale : public IObject {
public:
    virtual HRESULT ToReal(std::int32_t index, double* value) = 0;
};

class IItems : public IObject {
public:
    virtual HRESULT GetText(std::int32_t index, std::string* text) = 0;
};

// Parameter kinds.
constexpr std::int32_t kindNumeric = 1;
constexpr std::int32_t kindList = 3;
constexpr std::int32_t kindListB = 4;

class IParameter2 : public INamed {
public:
    virtual HRESULT Kind(std::int32_t* kind) = 0;
    virtual HRESULT GetValue(std::int32_t* value) = 0;
    virtual HRESULT SetValue(std::int32_t value) = 0;
    virtual HRESULT GetMin(std::int32_t* value) = 0;
    virtual HRESULT GetMax(std::int32_t* value) = 0;
    virtual HRESULT Scale(Ref<IScale>* scale) = 0;
    virtual HRESULT Unit(std::string* unit) = 0;
    virtual HRESULT Items(Ref<IItems>* items) = 0;
};

using IParameters = ICollection<IParameter2>;

// A memory image.
class IMemory2 : public IObject {
public:
    virtual HRESULT Parameters(Ref<IParameters>* parameters) = 0;
    virtual HRESULT Clone(std::int32_t flag, Ref<IMemory2>* copy) = 0;
    // Count of the Changes object: values that differ from the image it was built on.
    virtual HRESULT ChangeCount(std::int32_t* count) = 0;
};

class IResponse : public IObject {
public:
    virtual HRESULT Recalculate() = 0;
    virtual HRESULT Output(double level, double frequency, std::int32_t flag, double* output) = 0;
};

// The product's memory-state interface (its HRESULT is not examined by callers).
class IMemoryState : public IObject {
public:
    virtual HRESULT FlagA(std::int16_t* value) = 0;
    virtual HRESULT FlagB(std::int16_t* value) = 0;
    virtual HRESULT FlagC(std::int16_t* value) = 0;
};

class IMemoryRaw : public IObject {
public:
    virtual HRESULT SetRawSize(std::int32_t size) = 0;
    virtual HRESULT NewRawImage(std::int32_t kind, Ref<IMemory2>* image) = 0;
    virtual HRESULT ReadRaw(const Ref<IMemory2>& image, std::int32_t size,
                            std::vector<std::uint8_t>* bytes) = 0;
};

class IProduct2 : public INamed {
public:
    virtual HRESULT ProgramParameters(Ref<IParameters>* parameters) = 0;
    virtual HRESULT CommonParameters(Ref<IParameters>* parameters) = 0;
    virtual HRESULT Controller(Ref<INamed>* controller) = 0;
    virtual HRESULT Responses(Ref<ICollection<IResponse>>* responses) = 0;
    virtual HRESULT NewImage(std::int32_t kind, Ref<IMemory2>* image) = 0;
    // An image of the current values; `base` (may be empty) is the image it is compared with.
    virtual HRESULT BuildImage(std::int32_t kind, std::int32_t flag, const Ref<IMemory2>& base,
                               Ref<IMemory2>* image) = 0;
    virtual HRESULT LoadImage(const Ref<IMemory2>& image) = 0;
    // The product's further interfaces.
    virtual HRESULT MemoryState(Ref<IMemoryState>* state) = 0;
    virtual HRESULT MemoryRaw(Ref<IMemoryRaw>* raw) = 0;
};

class ILibrary2 : public IObject {
public:
    virtual HRESULT Products(Ref<ICollection<IProduct2>>* products) = 0;
    virtual HRESULT LibraryId(std::int16_t* id) = 0;
};

class ICatalogEntry : public INamed {
public:
    virtual HRESULT GetLibrary(Ref<ILibrary2>* library) = 0;
    virtual HRESULT ManufacturerId(std::int16_t* id) = 0;
    virtual HRESULT LibraryId(std::int16_t* id) = 0;
};

class IControllerInfo : public INamed {
public:
    virtual HRESULT MemoryCount(std::int32_t* count) = 0;
};

class IMemoryInfo : public IObject {
public:
    virtual HRESULT State(std::int32_t* state) = 0;
};

class IProgrammer2 : public IObject {
public:
    virtual HRESULT Open(std::int64_t window) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetControllerInfo(std::int16_t channel, std::int32_t flag,
                                      Ref<IControllerInfo>* info) = 0;
    virtual HRESULT MemoryInfo(std::int16_t channel, std::int32_t memory, std::int32_t flag,
                               Ref<IMemoryInfo>* info) = 0;
    virtual HRESULT ReadIdMemory(std::int16_t channel, Ref<IMemory2>* image) = 0;
    virtual HRESULT ReadIdImage(std::int16_t channel, const Ref<IMemory2>& image) = 0;
    virtual HRESULT ReadMemory(std::int16_t channel, std::int32_t program,
                               Ref<IMemory2>* image) = 0;
    // Memory -1 is the raw memory.
    virtual HRESULT ReadMemoryInto(std::int16_t channel, std::int32_t memory,
                                   const Ref<IMemory2>& image) = 0;
    virtual HRESULT WriteMemory(std::int16_t channel, std::int32_t program,
                                const Ref<IMemory2>& image) = 0;
    virtual HRESULT BurnMemory(std::int16_t channel, std::int32_t memory,
                               const Ref<IMemory2>& image, std::int32_t flag) = 0;
    virtual HRESULT SelectMemory(std::int16_t channel, std::int32_t program) = 0;
};

class IProgrammerEntry : public IObject {
public:
    virtual HRESULT GetProgrammer(Ref<IProgrammer2>* programmer) = 0;
};

class ICore : public IObject {
public:
    virtual HRESULT Programmers(Ref<ICollection<IProgrammerEntry>>* programmers) = 0;
    virtual HRESULT Catalog(Ref<ICollection<ICatalogEntry>>* catalog) = 0;
};

// The library's creation function of coclass Core2.
using CreateCore2Fn = HRESULT VT_STDCALL (*)(Ref<ICore>* core);
constexpr const char* CoreLibrary = "HalvikCore.dll";
constexpr const char* CreateCore2Name = "Create_Core2";

}  // namespace HalvikCore_TLB
