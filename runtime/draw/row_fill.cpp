// The processor's widest vector store, asked once.
#include "draw/row_fill.h"

namespace zantrel {

namespace {
int32_t detect_widest() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return store_bytes_avx512;
    if (__builtin_cpu_supports("avx2")) return store_bytes_avx2;
    return store_bytes_sse2;
#else
    // WebAssembly's vectors are 16 bytes, but rows written four vectors to a turn of the loop measured
    // faster than one (Firefox 16 %, Chromium 2 %), and the bytes stored are the same.
    return store_bytes_avx512;
#endif
}
} // namespace

int32_t widest_store_bytes() {
    static const int32_t widest = detect_widest();
    return widest;
}

bool store_width_supported(int32_t bytes) {
    return (bytes == store_bytes_sse2 || bytes == store_bytes_avx2 || bytes == store_bytes_avx512) &&
           bytes <= widest_store_bytes();
}

} // namespace zantrel
