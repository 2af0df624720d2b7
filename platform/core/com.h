// COM vocabulary shared by the COM-shaped services (DirectSound, DirectShow): interface and
// class identifiers, and the apartment calls. There is no COM runtime on this platform: the
// objects are plain C++ classes, so initialising an apartment has nothing to do.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/core/win_types.h"

namespace plat {

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend bool operator==(const GUID& a, const GUID& b) {
        return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
               std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
    }
};

using IID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;

inline constexpr GUID GUID_NULL{};

constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

// The open initialisations of the calling thread, so tests can see every CoInitialize paired.
inline int& CoOpenCountOfThread() {
    thread_local int count = 0;
    return count;
}

// All always succeed; callers keep the Windows pairing so the code reads as it would there.
inline HRESULT CoInitializeEx(LPVOID /*reserved*/, DWORD /*model*/) {
    ++CoOpenCountOfThread();
    return S_OK;
}
inline HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}
inline void CoUninitialize() {
    if (CoOpenCountOfThread() > 0) {
        --CoOpenCountOfThread();
    }
}
// Test seam: open initialisations on the calling thread.
inline int CoTestOpenCount() {
    return CoOpenCountOfThread();
}

}  // namespace plat
