// The window's OpenGL context's loss and return, as a backend reports them (gl_context.h). Written and
// read on the window thread; atomics all the same, as a test may ask from another.
#include "platform/gl_context.h"

#include <atomic>

namespace zantrel::platform {

namespace {
std::atomic<bool> lost{false};
std::atomic<uint32_t> restores{0};
} // namespace

bool gl_context_lost() {
    return lost.load(std::memory_order_acquire);
}

uint32_t gl_context_restores() {
    return restores.load(std::memory_order_acquire);
}

void gl_context_report_lost() {
    lost.store(true, std::memory_order_release);
}

void gl_context_report_restored() {
    restores.fetch_add(1, std::memory_order_acq_rel);
    lost.store(false, std::memory_order_release);
}

} // namespace zantrel::platform
