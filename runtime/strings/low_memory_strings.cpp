// The low-memory string area: a 64 KB window inside the emulated low-memory array where string bytes
// grow upward and the 4-byte records of permanent strings grow downward; packed, never grown.
#include "core/errors.h"
#include "core/low_memory.h"
#include "strings/string_state.h"

#include <cstring>

namespace zantrel {

// Hands out string space by raising used, while a permanent string also takes a record by lowering
// limit, so the free space is what lies between the two. A request that would cross limit first
// packs the live strings downward, and a shortage that remains is fatal. Packing relies on the
// list being in address order, which holds because new and relocated strings are appended as their
// bytes are placed at used. A record duplicates its string's offset and length, so it must be
// rewritten whenever either changes.
low_string_area_state low_string_area{low_first_string, low_top_limit, {}, 0};

namespace {
constexpr int32_t error_low_list = 509;
constexpr int32_t error_low_full = 513;
constexpr int32_t error_low_records = 514;

rt_string* empty_string = nullptr;
rt_string* space_string = nullptr;
} // namespace

uint8_t* low_window() {
    return low_memory + low_window_offset;
}

// Stores both values low byte first: length 1 at offset 256 gives the bytes 1, 0, 0, 1.
void low_record_write(rt_string* s) {
    uint8_t* record = s->low_record;
    auto offset = uint32_t(s->data - low_window());
    auto length = uint32_t(s->length);
    record[0] = uint8_t(length);
    record[1] = uint8_t(length >> 8);
    record[2] = uint8_t(offset);
    record[3] = uint8_t(offset >> 8);
}

void low_string_area_init() {
    auto& a = low_string_area;
    a.used = low_first_string;
    a.limit = low_top_limit;
    if (!list_allocate(a.list, initial_list_capacity, 0)) fatal_error(error_low_list);
}

void low_string_area_reset() {
    low_string_area_init();
    low_string_area.compactions = 0;
    // The descriptor pool is reset too, so the old pointers must not survive; both stay null until
    // strings_init runs again.
    empty_string = nullptr;
    space_string = nullptr;
}

void low_compact(int32_t need) {
    auto& a = low_string_area;
    uint8_t* window = low_window();
    int32_t write = low_first_string;
    ++a.compactions;
    for (int32_t i = 0; i < a.list.count; ++i) {
        rt_string* s = a.list.slots[i];
        if (s == released_slot) continue;
        if (s->data != window + write) {
            // Text only moves down, so strings not yet visited stay intact; memmove handles
            // overlap with the string's own old place.
            if (s->length > 0) std::memmove(window + write, s->data, size_t(s->length));
            s->data = window + write;
            if (s->low_record) low_record_write(s);
        }
        write += s->length;
    }
    a.used = write;
    if (int64_t(a.limit) < int64_t(a.used) + need) fatal_error(error_low_full);
}

rt_string* string_new_low(int32_t length, bool temporary) {
    strings_ready();
    auto& a = low_string_area;
    if (length < 0) length = 0;
    // The sum is 64-bit so that a huge length cannot wrap and appear to fit.
    if (int64_t(a.limit) < int64_t(a.used) + length) low_compact(length);
    rt_string* s = descriptor_get();
    uint8_t* window = low_window();
    s->data = window + a.used;
    s->length = length;
    a.used += length;
    s->in_low_memory = 1;
    area_list_append(a.list, s, error_low_list);
    if (temporary) {
        temp_register(s);
        return s;
    }
    a.limit -= 4;
    if (a.limit < a.used) fatal_error(error_low_records);
    s->low_record_offset = a.limit;
    s->low_record = window + a.limit;
    low_record_write(s);
    return s;
}

void strings_init() {
    strings_ready();
    auto& a = low_string_area;
    a.used = low_first_string;
    a.limit = low_top_limit;
    a.list.count = 0;
    std::memset(low_window() + low_top_limit, 0, low_window_size - low_top_limit);
    // These two calls put records at 65524 and 65520 and leave used at 257.
    empty_string = string_new_low(0, false);
    space_string = string_new_low(1, false);
    space_string->data[0] = ' ';
}

rt_string* permanent_empty_string() {
    return empty_string;
}
rt_string* permanent_space_string() {
    return space_string;
}

} // namespace zantrel
