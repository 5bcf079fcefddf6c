// For the speed bench only: the heap the page's program has in use, asked from the page's script while
// the program waits at its result. Linked into a twin of the program (zantrel_heap.js), never into
// zantrel.js; it allocates nothing and is called by nothing in the program.
#include <emscripten/emscripten.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>

// The bytes the allocator has handed out and not had back.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t zantrel_bench_heap_in_use() {
    return static_cast<uint32_t>(mallinfo().uordblks);
}

// The bytes the allocator has taken from the memory (sbrk), in use or free.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t zantrel_bench_heap_taken() {
    return static_cast<uint32_t>(mallinfo().arena);
}

// The top of the heap: the highest address the allocator has taken from the memory so far.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t zantrel_bench_heap_top() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sbrk(0)));
}
