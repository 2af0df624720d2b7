#include "platform/core/close_request.h"

#include <signal.h>

#include <atomic>

namespace plat {
namespace {

// Lock-free, so the handler may touch it.
std::atomic<bool> g_closeRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnCloseSignal(int) {
    g_closeRequested.store(true, std::memory_order_relaxed);
}

}  // namespace

void InstallCloseSignals() {
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    // One-shot: a second Ctrl-C ends a program that no longer answers, as it would without us.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TakeCloseRequest() {
    return g_closeRequested.exchange(false, std::memory_order_relaxed);
}

}  // namespace plat
