// Module strings (floor 2) -- runtime strings and the text form of numbers.
//   Owns:  descriptors and their temporary-string life cycle, the compacted string heap, the low-memory
//          string area, number text and the start-up texts as permanent strings.
//   Runs:  on the program thread (start-up creates the permanent strings before that thread exists).
//   Touches: core and platform.
//
// The string operations proper: construction over borrowed bytes, assignment (with buffer takeover and
// growth in place), concatenation, release, the statement-end cleanup and the comparisons.
#include "strings/strings.h"

#include "core/errors.h"
#include "strings/string_state.h"

#include <climits>
#include <cstring>

namespace zantrel {

bool string_system_ready = false;

namespace {
constexpr int32_t error_low_list = 509;
constexpr int32_t error_heap_list = 510;
constexpr int32_t error_heap = 512;

// The load-time set-up, so the first statement finds the heap and lists in place.
struct load_time_setup {
    load_time_setup() { strings_ready(); }
} at_load;

rt_string* assign_finish(rt_string* dest, rt_string* src) {
    if (src->is_temporary) string_free(src);
    if (dest->low_record) low_record_write(dest);
    return dest;
}

// Moves dest's text to the end of its area (compacting first when it does not fit) and copies src there.
void assign_relocate(rt_string* dest, rt_string* src) {
    if (dest->in_low_memory) {
        auto& a = low_string_area;
        a.list.slots[dest->area_index] = released_slot;
        if (int64_t(a.used) + src->length > a.limit) low_compact(src->length);
        area_list_append(a.list, dest, error_low_list);
        dest->data = low_window() + a.used;
        a.used += src->length;
    } else {
        auto& h = string_heap;
        h.list.slots[dest->area_index] = released_slot;
        if (h.used + src->length > h.size) heap_compact(src->length);
        area_list_append(h.list, dest, error_heap_list);
        dest->data = h.buffer + h.used;
        h.used += src->length;
    }
    dest->length = src->length;
    move_text(dest->data, src->data, src->length);
}

// Gives dest src's longer text: in place when nothing live lies in the way, else relocated.
void assign_grow(rt_string* dest, rt_string* src) {
    const bool low = dest->in_low_memory;
    string_list& list = low ? low_string_area.list : string_heap.list;
    uint8_t* start = low ? low_window() : string_heap.buffer;
    const int64_t area_end = low ? low_string_area.limit : string_heap.size;
    const int64_t new_end = (dest->data - start) + int64_t(src->length);
    const int32_t index = dest->area_index;

    if (index != list.count - 1) {
        for (int32_t j = index + 1; j < list.count; ++j) {
            rt_string* r = list.slots[j];
            // A temporary source is released right after, so its bytes are no obstacle.
            if (r == released_slot || (r == src && src->is_temporary)) continue;
            if (new_end > r->data - start) {
                assign_relocate(dest, src);
            } else {
                move_text(dest->data, src->data, src->length);
                dest->length = src->length;
            }
            return;
        }
        list.count = index + 1; // only released slots (or the source) lie behind dest
    }
    if (new_end > area_end) {
        assign_relocate(dest, src);
        return;
    }
    move_text(dest->data, src->data, src->length);
    dest->length = src->length;
    if (low)
        low_string_area.used = int32_t(new_end);
    else
        string_heap.used = new_end;
}
} // namespace

void string_system_init() {
    string_system_ready = true;
    descriptor_pool_init();
    string_heap_init();
    low_string_area_init();
    temp_list_init();
}

void strings_reset() {
    if (!string_system_ready) {
        string_system_init();
        return;
    }
    descriptor_pool_reset();
    string_heap_reset();
    low_string_area_reset();
    temp_list_reset();
}

rt_string* string_from_bytes(const void* bytes, int32_t length) {
    strings_ready();
    rt_string* s = descriptor_get();
    s->data = static_cast<uint8_t*>(const_cast<void*>(bytes));
    s->length = length < 0 ? 0 : length;
    temp_register(s);
    s->is_readonly = 1;
    return s;
}

rt_string* string_from_cstring(const char* text) {
    return string_from_bytes(text, text ? int32_t(std::strlen(text)) : 0);
}

rt_string* string_new_fixed(void* storage, int32_t length) {
    strings_ready();
    rt_string* s = descriptor_get();
    s->data = static_cast<uint8_t*>(storage);
    s->length = length < 0 ? 0 : length;
    s->is_fixed = 1;
    return s;
}

rt_string* string_make_temporary(rt_string* s) {
    strings_ready();
    if (!s->is_temporary) temp_register(s);
    return s;
}

rt_string* string_assign(rt_string* dest, rt_string* src) {
    if (dest == src) return dest;
    if (dest->is_fixed) {
        const int32_t n = src->length < dest->length ? src->length : dest->length;
        move_text(dest->data, src->data, n);
        if (n < dest->length) std::memset(dest->data + n, ' ', size_t(dest->length - n));
        return assign_finish(dest, src);
    }
    if (src->is_temporary && !src->is_fixed && !src->is_readonly &&
        src->in_low_memory == dest->in_low_memory) {
        string_list& list = dest->in_low_memory ? low_string_area.list : string_heap.list;
        list.slots[dest->area_index] = released_slot;
        list.slots[src->area_index] = dest;
        dest->area_index = src->area_index;
        auto& t = temp_string_list;
        t.slots[src->temp_index] = released_slot;
        if (src->temp_index == t.count - 1) --t.count;
        dest->data = src->data;
        dest->length = src->length;
        descriptor_put(src);
        if (dest->low_record) low_record_write(dest);
        return dest;
    }
    if (src->length <= dest->length) {
        move_text(dest->data, src->data, src->length);
        dest->length = src->length;
        return assign_finish(dest, src);
    }
    assign_grow(dest, src);
    return assign_finish(dest, src);
}

rt_string* string_concat(rt_string* a, rt_string* b) {
    if (b->length == 0) return a;
    if (a->length == 0) return b;
    // No string can hold more than 2^31 - 1 bytes, so the heap has no room for this result.
    const int64_t total = int64_t(a->length) + b->length;
    if (total > INT32_MAX) fatal_error(error_heap);
    rt_string* r = string_new(int32_t(total), true);
    // Read the operands only now: making r may have compacted or moved the heap.
    std::memcpy(r->data, a->data, size_t(a->length));
    std::memcpy(r->data + a->length, b->data, size_t(b->length));
    if (a->is_temporary) string_free(a);
    if (b != a && b->is_temporary) string_free(b);
    return r;
}

void string_free(rt_string* s) {
    // Not on this system's paths: detaching a string bound to a file record (the file services).
    s->file_field_link = nullptr;
    if (s->temp_index != 0) {
        auto& t = temp_string_list;
        t.slots[s->temp_index] = released_slot;
        while (t.slots[t.count - 1] == released_slot)
            --t.count;
    }
    if (s->is_fixed || s->is_readonly) {
        descriptor_put(s);
        return;
    }
    if (s->in_low_memory) {
        auto& list = low_string_area.list;
        list.slots[s->area_index] = released_slot;
        if (s->area_index == list.count - 1) --list.count;
        descriptor_put(s);
        return;
    }
    auto& h = string_heap;
    auto& list = h.list;
    list.slots[s->area_index] = released_slot;
    while (list.count > 0 && list.slots[list.count - 1] == released_slot)
        --list.count;
    if (list.count > 0) {
        const rt_string* last = list.slots[list.count - 1];
        const int64_t end = (last->data - h.buffer) + int64_t(last->length) + string_slack;
        h.used = end < h.size ? end : h.size;
    } else {
        h.used = 0;
    }
    descriptor_put(s);
}

int32_t string_watermark() {
    strings_ready();
    return temp_string_list.count;
}

int32_t string_cleanup(int32_t watermark, int32_t value) {
    auto& t = temp_string_list;
    if (watermark < 1) watermark = 1; // slot 0 is reserved and never swept
    while (t.count > watermark) {
        --t.count;
        rt_string* s = t.slots[t.count];
        if (s != released_slot && s != nullptr) string_free(s);
    }
    return value;
}

int32_t string_equal(const rt_string* a, const rt_string* b) {
    if (a->length != b->length) return 0;
    if (a->length == 0) return -1;
    return std::memcmp(a->data, b->data, size_t(a->length)) == 0 ? -1 : 0;
}

int32_t string_not_equal(const rt_string* a, const rt_string* b) {
    return string_equal(a, b) ? 0 : -1;
}

} // namespace zantrel
