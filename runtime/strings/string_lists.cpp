// The slot lists that order strings: the two area lists (compacted and doubled when full) and the
// temporary list, whose count is the watermark scale and which only ever shrinks from its end.
#include "core/errors.h"
#include "strings/string_state.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace zantrel {

string_list temp_string_list{};

namespace {
constexpr int32_t error_temp_list = 511;

// Doubles the capacity, keeping the slots; new slots read as empty.
bool list_double(string_list& list) {
    int64_t capacity = int64_t(list.capacity) * 2;
    if (capacity + 1 > INT32_MAX) return false;
    auto* grown = static_cast<rt_string**>(std::realloc(list.slots, sizeof(rt_string*) * (capacity + 1)));
    if (!grown) return false;
    std::memset(grown + list.capacity + 1, 0, sizeof(rt_string*) * (capacity - list.capacity));
    list.slots = grown;
    list.capacity = int32_t(capacity);
    return true;
}
} // namespace

bool list_allocate(string_list& list, int32_t capacity, int32_t count) {
    std::free(list.slots);
    list.slots = static_cast<rt_string**>(std::calloc(size_t(capacity) + 1, sizeof(rt_string*)));
    if (!list.slots) return false;
    list.capacity = capacity;
    list.count = count;
    return true;
}

void list_compact(string_list& list, int32_t failure_error) {
    int32_t write = 0;
    for (int32_t read = 0; read < list.count; ++read) {
        rt_string* s = list.slots[read];
        if (s == released_slot) continue;
        if (write != read) {
            list.slots[write] = s;
            s->area_index = write;
        }
        ++write;
    }
    list.count = write;
    if (int64_t(write) * 2 < list.capacity) return;
    if (!list_double(list)) fatal_error(failure_error);
}

void area_list_append(string_list& list, rt_string* s, int32_t failure_error) {
    if (list.count > list.capacity) list_compact(list, failure_error);
    list.slots[list.count] = s;
    s->area_index = list.count;
    ++list.count;
}

void temp_register(rt_string* s) {
    auto& t = temp_string_list;
    if (t.count > t.capacity && !list_double(t)) fatal_error(error_temp_list);
    t.slots[t.count] = s;
    s->temp_index = t.count;
    ++t.count;
    s->is_temporary = 1;
}

void temp_list_init() {
    if (!list_allocate(temp_string_list, initial_list_capacity, 1)) fatal_error(error_temp_list);
}

void temp_list_reset() {
    temp_list_init();
}

} // namespace zantrel
