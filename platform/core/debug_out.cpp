#include "platform/core/debug_out.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text/cp932.h"

namespace plat {

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr) {
        return;
    }
    std::string utf8;
    if (Cp932ToUtf8(text, utf8)) {
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    } else {
        std::fwrite(text, 1, std::strlen(text), stderr);
    }
    std::fflush(stderr);
}

}  // namespace plat
