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
    // The engine keeps Windows paths; a person at the console reads this system's.
    std::string line(text);
    for (size_t i = 0; i < line.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(line[i])) && i + 1 < line.size()) {
            ++i;
        } else if (line[i] == '\\') {
            line[i] = '/';
        }
    }
    std::string utf8;
    if (Cp932ToUtf8(line, utf8)) {
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    } else {
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stderr);
}

}  // namespace plat
