// A look at a word another thread raises, for a loop that looks once per step and needs no ordering with
// anything else it reads or writes: what a relaxed atomic load promises, at the cost of a plain load on
// every system. Any thread; it only reads.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel::platform {

// The flag's value now, or a moment ago; never hoisted out of a loop or merged with another look.
//
// WebAssembly has no relaxed atomic load: every atomic.load is sequentially consistent, and one engine
// (JavaScriptCore on x86) makes it a locked read-modify-write, which waits for every store before it to
// leave the store buffer: in a loop that writes a row and then looks, that doubled the loop's time. A
// plain aligned 32-bit load of the shared memory reads a value some thread stored there (and a flag that
// only ever holds 0 or 1 reads one of the two even if a load could tear), and volatile makes it a real
// load each time: all a relaxed load gives. Elsewhere the relaxed load is already a plain load.
inline int32_t peek_flag(const std::atomic<int32_t>& flag) {
#if defined(__wasm__)
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);
    return *reinterpret_cast<const volatile int32_t*>(&flag);
#else
    return flag.load(std::memory_order_relaxed);
#endif
}

} // namespace zantrel::platform
