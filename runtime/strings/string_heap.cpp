// The string heap: one bump-allocated byte buffer with 32 bytes of slack after each new string,
// compacted (gaps above 32 bytes only) and grown when a request does not fit.
#include "core/errors.h"
#include "strings/string_state.h"

#include <cstdlib>
#include <cstring>

namespace zantrel {

string_heap_state string_heap{};

namespace {
constexpr int32_t error_heap_list = 510;
constexpr int32_t error_heap = 512;
} // namespace

void string_heap_init() {
    auto& h = string_heap;
    if (!h.buffer) {
        h.buffer = static_cast<uint8_t*>(std::malloc(initial_heap_size));
        if (!h.buffer) fatal_error(error_heap);
        h.size = initial_heap_size;
    }
    h.used = 0;
    if (!list_allocate(h.list, initial_list_capacity, 0)) fatal_error(error_heap_list);
}

void string_heap_reset() {
    auto& h = string_heap;
    if (h.size != initial_heap_size) {
        auto* shrunk = static_cast<uint8_t*>(std::realloc(h.buffer, initial_heap_size));
        if (!shrunk) fatal_error(error_heap);
        h.buffer = shrunk;
        h.size = initial_heap_size;
    }
    h.compactions = 0;
    string_heap_init();
}

void heap_compact(int64_t need) {
    auto& h = string_heap;
    auto& list = h.list;
    uint8_t* write = h.buffer;
    ++h.compactions;
    if (list.count > 0) h.used = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        rt_string* s = list.slots[i];
        if (s == released_slot) continue;
        if (s->data - write > string_slack) {
            if (s->length > 0) std::memmove(write, s->data, size_t(s->length));
            s->data = write;
        }
        write = s->data + s->length;
        h.used = write - h.buffer;
    }
    if (need + 2 * h.used + string_slack < h.size) return;

    // A fresh buffer rather than realloc: only the live part is copied, and the strings always move, so
    // the pointer shift below is the one path every growth takes.
    const int64_t new_size = need + 2 * h.size;
    auto* grown = static_cast<uint8_t*>(std::malloc(size_t(new_size)));
    if (!grown) fatal_error(error_heap);
    if (h.used > 0) std::memcpy(grown, h.buffer, size_t(h.used));
    for (int32_t i = 0; i < list.count; ++i) {
        rt_string* s = list.slots[i];
        if (s == released_slot) continue;
        s->data = grown + (s->data - h.buffer);
    }
    std::free(h.buffer);
    h.buffer = grown;
    h.size = new_size;
}

rt_string* string_new(int32_t length, bool temporary) {
    strings_ready();
    auto& h = string_heap;
    if (length < 0) length = 0;
    if (h.used + length + string_slack > h.size) heap_compact(int64_t(length) + string_slack);
    rt_string* s = descriptor_get();
    s->length = length;
    s->data = h.buffer + h.used;
    // In 64 bits: a length near the 32-bit limit plus the slack would wrap the counter below zero.
    h.used += int64_t(length) + string_slack;
    area_list_append(h.list, s, error_heap_list);
    if (temporary) temp_register(s);
    return s;
}

} // namespace zantrel
