// The processor's widest vector store, asked once; any thread.
#include "platform/processor.h"

namespace zantrel::platform {

namespace {
int32_t detect_widest() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return 64;
    if (__builtin_cpu_supports("avx2")) return 32;
    return 16;
#elif defined(__aarch64__)
    // 16-byte q stores, paired: the 64-byte form is two pairs to a turn of the loop, the fewest turns
    // for the same stores.
    return 64;
#else
    // WebAssembly's vectors are 16 bytes, but rows written four vectors to a turn of the loop measured
    // faster than one (Firefox 16 %, Chromium 2 %), and the bytes stored are the same.
    return 64;
#endif
}
} // namespace

int32_t widest_store_bytes() {
    static const int32_t widest = detect_widest();
    return widest;
}

} // namespace zantrel::platform
