#pragma once
// Status codes of the outside COM components, as their stand-ins and callers pass them.
#include <cstdint>

namespace vt::com {

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline bool Failed(HRESULT hr) {
    return hr < 0;
}

}  // namespace vt::com
