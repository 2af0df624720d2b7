/*
 * Keeps one error code per thread, so a failure on one thread leaves another's code untouched.
 */
#include "platform/core/last_error.h"

namespace plat {
namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}

}  // namespace plat
