/*
 * Steps over whole characters from the start of a path and remembers the latest separator seen.
 */
#include "platform/text/cp932_path.h"

#include "platform/text/cp932.h"

namespace plat {

LPCSTR FindLastPathSeparator(LPCSTR text) {
    if (text == nullptr) {
        return nullptr;
    }
    LPCSTR last = nullptr;
    for (LPCSTR p = text; *p != '\0'; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p))) {
            if (p[1] == '\0') {
                break;  // a lone lead byte at the end
            }
            // Skips the trail byte; the loop's own step then reaches the next character.
            ++p;
        } else if (*p == '\\' || *p == '/') {
            last = p;
        }
    }
    return last;
}

}  // namespace plat
