// Tests of the runtime strings and number text: a model-based random run against std::string with the
// storage invariants checked after every step, tables of the edge cases, and the no-allocation promise.
#include "core/errors.h"
#include "core/flags.h"
#include "core/low_memory.h"
#include "core/program_arguments.h"
#include "platform/message_box.h"
#include "strings/number_text.h"
#include "strings/startup_strings.h"
#include "strings/string_state.h"
#include "strings/strings.h"
#include "support/number_text_reference.h"
#include "support/untouched_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zantrel;

// ---------------------------------------------------------------------------------------------------
// Allocation counting: every system allocation of the process passes through these hooks.

// The hooks reach the allocator through glibc's own entry points; sanitizers bring allocators of their own.
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZANTREL_COUNTS_ALLOCATIONS 0
#else
#define ZANTREL_COUNTS_ALLOCATIONS 1
#endif

namespace {
// The constant initial value puts the counter in place before any dynamic initialisation runs, so
// allocations made by other start-up code are counted too. Relaxed increments are enough, because
// the tests compare totals and order no other memory by this counter.
std::atomic<long> allocation_count{0};
}

#if ZANTREL_COUNTS_ALLOCATIONS
extern "C" {
// These entry points are declared by hand because glibc exports the symbols without declaring them
// in a public header. The hooks below must call them rather than malloc and its relatives, which
// now name the hooks themselves and would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
// A call counts as one allocation whether or not the block moves. A buffer that is resized inside
// the measured loop therefore shows up even when glibc extends it where it lies.
void* realloc(void* p, size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
// Releases are not counted, because the steady-state test asks how often memory was requested. The
// block still has to go back through glibc's own entry point, since that is where the hooks above
// obtained it.
void free(void* p) {
    __libc_free(p);
}
}

// This goes straight to __libc_malloc, so one new expression adds one to the counter; going
// through malloc would add two. A request for 0 bytes becomes 1 byte, so that a successful call
// returns a real pointer and null can only mean failure.
void* operator new(size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    __libc_free(p);
}
// Compilers may call the sized form for a complete type. The size is ignored because glibc finds
// it from the block, but the overload must exist beside the plain one so that both match the
// replaced operator new.
void operator delete(void* p, size_t) noexcept {
    __libc_free(p);
}
#endif

namespace {

// ---------------------------------------------------------------------------------------------------
// Helpers

std::string text_of(const rt_string* s) {
    // The length is taken from the descriptor and not from a terminator, so a string holding a
    // zero byte, such as the result of string_chr(0), is compared in full.
    return std::string(reinterpret_cast<const char*>(s->data), size_t(s->length));
}

// The string must already have the length of the text, since only bytes are written here and the
// descriptor stays as it is. A fatal assertion leaves just this helper; the calling test goes on
// with the failure recorded.
void fill(rt_string* s, const std::string& text) {
    ASSERT_EQ(size_t(s->length), text.size());
    if (!text.empty()) std::memcpy(s->data, text.data(), text.size());
}

// string_new sets the length and leaves the content to its caller, so the bytes are written
// afterwards. With temporary set, the result also occupies a slot of the temporary list and raises
// the watermark by one.
rt_string* heap_string(const std::string& text, bool temporary) {
    rt_string* s = string_new(int32_t(text.size()), temporary);
    fill(s, text);
    return s;
}

rt_string* low_string(const std::string& text, bool temporary) {
    rt_string* s = string_new_low(int32_t(text.size()), temporary);
    fill(s, text);
    return s;
}

// Starts each test from the load state with the start-up strings in place.
void fresh() {
    // The order matters. Low memory is cleared before strings_init, because that call writes the
    // two start-up strings and their records into it and a later memset would wipe them. Clearing
    // the flags removes an error left pending by an earlier test.
    strings_reset();
    std::memset(low_memory, 0, low_memory_size);
    strings_init();
    flags_reset();
}

// The link is checked in both directions: the string names a slot, and that slot points back to
// it. Index 0 is refused because slot 0 is reserved, and the range test comes before the slot is
// read.
bool listed_temporary(const rt_string* s) {
    const auto& t = temp_string_list;
    return s->is_temporary && s->temp_index > 0 && s->temp_index < t.count && t.slots[s->temp_index] == s;
}

// The watermark alone does not tell how many temporaries live, since a string released from the
// middle leaves a marker behind. With slots 1 and 2 filled and slot 1 released, the count is still
// 3 but this returns 1.
int32_t live_temp_slots() {
    int32_t n = 0;
    for (int32_t i = 1; i < temp_string_list.count; ++i)
        if (temp_string_list.slots[i] != released_slot && temp_string_list.slots[i] != nullptr) ++n;
    return n;
}

// A released descriptor is pushed on this stack, so finding it on top proves that it was given
// back and that it was the last one to be.
bool on_free_stack_top(const rt_string* s) {
    return descriptor_pool.free_count > 0 && descriptor_pool.free_stack[descriptor_pool.free_count - 1] == s;
}

// Reads 16 bits, low byte first. A record has the length at byte 0 and the offset of the text in
// the window at byte 2. The space string has the bytes 1, 0, 0, 1, which read as length 1 and
// offset 0 + 1 * 256 = 256.
uint32_t record_word(const uint8_t* record, int at) {
    return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8;
}

// The storage invariants over one area list: slots agree, address order, every string below `used`.
::testing::AssertionResult area_list_holds(const string_list& list, const uint8_t* start, int64_t used,
                                           int64_t size, bool low) {
    // Starting from the beginning of the area makes the first live string prove that it does not
    // lie before the buffer. After that the variable carries the end of the preceding live string.
    const uint8_t* previous_end = start;
    for (int32_t i = 0; i < list.count; ++i) {
        const rt_string* s = list.slots[i];
        // A marker is legal here: a string released while others follow it leaves its slot until
        // the end of the list shrinks or the list is compacted. The address check simply spans it.
        if (s == released_slot) continue;
        if (s == nullptr) return ::testing::AssertionFailure() << "empty slot " << i << " below the count";
        if (s->area_index != i)
            return ::testing::AssertionFailure() << "slot " << i << " holds index " << s->area_index;
        // Fixed and read-only strings use bytes that belong to someone else, so they have no place
        // in an area list, and compaction must not find one there and move it.
        if (bool(s->in_low_memory) != low || s->is_fixed || s->is_readonly)
            return ::testing::AssertionFailure() << "slot " << i << " holds a string of another kind";
        // Gaps are allowed, for slack and for dead strings, and so are equal addresses, because an
        // empty string takes no bytes. The start-up empty and space strings both begin at offset
        // 256. Going backwards or overlapping is what fails.
        if (s->data < previous_end)
            return ::testing::AssertionFailure() << "slot " << i << " breaks address order";
        previous_end = s->data + s->length;
        if (previous_end > start + used)
            return ::testing::AssertionFailure() << "slot " << i << " ends beyond used";
        // The record is required just of permanent low strings. It is a second copy of length and
        // position, so it goes stale as soon as an assignment or a compaction changes the string
        // without rewriting it.
        if (low && !s->is_temporary) {
            if (!s->low_record || s->low_record != start + s->low_record_offset)
                return ::testing::AssertionFailure() << "low slot " << i << " without its record";
            if (record_word(s->low_record, 0) != uint32_t(s->length) ||
                record_word(s->low_record, 2) != uint32_t(s->data - start))
                return ::testing::AssertionFailure() << "low slot " << i << " has a stale record";
        }
    }
    if (used > size) return ::testing::AssertionFailure() << "used " << used << " beyond size " << size;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult all_invariants_hold() {
    // Each area is checked against its own bound: the heap against its size, the low area against
    // its limit, which lies within the window. A failure message gets the area's name appended,
    // because the shared helper does not know which list it walks.
    auto heap =
        area_list_holds(string_heap.list, string_heap.buffer, string_heap.used, string_heap.size, false);
    if (!heap) return heap << " (string heap)";
    auto low = area_list_holds(low_string_area.list, low_window(), low_string_area.used,
                               low_string_area.limit, true);
    if (!low) return low << " (low-memory area)";
    const auto& t = temp_string_list;
    // Keeping slot 0 empty lets a temp_index of 0 stand for a string that is not listed, and it
    // makes 1 the watermark of an empty list.
    if (t.slots[0] != nullptr) return ::testing::AssertionFailure() << "temporary slot 0 is not reserved";
    for (int32_t i = 1; i < t.count; ++i) {
        const rt_string* s = t.slots[i];
        if (s == released_slot) continue;
        if (s == nullptr) return ::testing::AssertionFailure() << "empty temporary slot " << i;
        if (!s->is_temporary || s->temp_index != i)
            return ::testing::AssertionFailure() << "temporary slot " << i << " and temp_index disagree";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Start-up and basic life cycle

TEST(strings, startup_creates_the_permanent_empty_and_space_strings_in_low_memory) {
    fresh();
    rt_string* empty = permanent_empty_string();
    rt_string* space = permanent_space_string();
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(text_of(empty), "");
    EXPECT_EQ(text_of(space), " ");
    for (rt_string* s : {empty, space}) {
        EXPECT_TRUE(s->in_low_memory);
        EXPECT_FALSE(s->is_temporary);
        // Both strings share this address: the empty string is created first and takes no bytes,
        // so the space string starts where it does.
        EXPECT_EQ(s->data, low_window() + 256);
    }
    // Records grow down from just below the eight reserved bytes at the top of the window.
    EXPECT_EQ(empty->low_record_offset, 65524);
    // A record takes 4 bytes. The window has 65536 bytes with 8 reserved, so the first record
    // starts at 65536 - 8 - 4 = 65524 and the second at 65524 - 4 = 65520.
    EXPECT_EQ(space->low_record_offset, 65520);
    EXPECT_EQ(record_word(space->low_record, 0), 1u);
    EXPECT_EQ(record_word(space->low_record, 2), 256u);
    EXPECT_EQ(low_memory + 0x500 + 256, low_window() + 256);
    // fresh() zeroed this memory, so zeros here show that start-up left the reserved bytes
    // untouched.
    for (int i = 65528; i < 65536; ++i)
        EXPECT_EQ(low_window()[i], 0) << i;
    // Permanent strings take no temporary slot, so the count still covers nothing but the reserved
    // slot 0.
    EXPECT_EQ(string_watermark(), 1);
    EXPECT_TRUE(all_invariants_hold());
}

TEST(strings, cleanup_returns_the_count_to_the_watermark_and_spares_older_temporaries) {
    fresh();
    // This temporary is made before the watermark is taken, so it sits below it: slot 1 with a
    // watermark of 2. It stands for a value that an outer statement still needs.
    rt_string* older = string_from_cstring("before");
    const int32_t watermark = string_watermark();
    rt_string* var = string_new(0, false);
    // Both operands are temporaries and are released by the concatenation; its result is a
    // temporary in turn and is taken over by var. Nothing of this statement is left for cleanup,
    // unlike the unused results on the next lines.
    string_assign(var, string_concat(string_from_cstring("a"), heap_string("bc", true)));
    heap_string("unused", true);
    string_chr(65);
    string_concat(string_from_bytes("x", 1), string_from_cstring(""));
    EXPECT_GT(string_watermark(), watermark);
    // The second argument comes back unchanged. A caller can thus compute a value from
    // temporaries, release them and still use the value in one expression.
    EXPECT_EQ(string_cleanup(watermark, 1234), 1234);
    EXPECT_EQ(string_watermark(), watermark);
    EXPECT_TRUE(listed_temporary(older));
    EXPECT_EQ(text_of(older), "before");
    EXPECT_EQ(text_of(var), "abc");
    // The permanent string needs an explicit release, while the older temporary goes with a
    // cleanup down to 1. Only after both can the heap's list and byte count be back at zero.
    string_free(var);
    string_cleanup(1, 0);
    EXPECT_EQ(string_watermark(), 1);
    EXPECT_EQ(string_heap.list.count, 0);
    EXPECT_EQ(string_heap.used, 0);
    EXPECT_TRUE(all_invariants_hold());
}

TEST(strings, releasing_in_reverse_order_gives_the_bytes_back_at_once) {
    fresh();
    rt_string* a = string_new(10, false);
    rt_string* b = string_new(20, false);
    // A new string reserves its length plus 32 bytes of slack, which gives 42 + 52 = 94. The slack
    // is what later lets a string grow without moving although another follows it.
    EXPECT_EQ(string_heap.used, 10 + 32 + 20 + 32);
    string_free(b);
    EXPECT_EQ(string_heap.used, 10 + 32);
    string_free(a);
    EXPECT_EQ(string_heap.used, 0);
    // Out of order: the bytes stay until the last one goes.
    a = string_new(10, false);
    b = string_new(20, false);
    // The first string is released while the second still follows it, so neither the bytes nor the
    // slot can be given back: used stays at 94 and the count at 2. Releasing the last one then
    // also clears the dead entry before it.
    string_free(a);
    EXPECT_EQ(string_heap.used, 10 + 32 + 20 + 32);
    EXPECT_EQ(string_heap.list.count, 2);
    string_free(b);
    EXPECT_EQ(string_heap.used, 0);
    EXPECT_EQ(string_heap.list.count, 0);
}

TEST(strings, a_read_only_temporary_borrows_its_bytes_and_returns_only_its_descriptor) {
    fresh();
    static const char text[] = "borrowed";
    rt_string* s = string_from_bytes(text, 8);
    // Pointer equality shows that the bytes are borrowed and not copied. Whoever passes them in
    // must keep them alive and unchanged for as long as the string is in use, which the static
    // array does here.
    EXPECT_EQ(reinterpret_cast<const char*>(s->data), text);
    EXPECT_TRUE(s->is_readonly && s->is_temporary);
    EXPECT_EQ(string_heap.list.count, 0);
    rt_string* null_text = string_from_cstring(nullptr);
    EXPECT_EQ(null_text->length, 0);
    EXPECT_TRUE(listed_temporary(null_text));
    string_cleanup(1, 0);
    // s has slot 1 and the string made from null has slot 2. Finding s on top of the stack means
    // it was released last, so cleanup works from the end of the list downwards.
    EXPECT_TRUE(on_free_stack_top(s));
    EXPECT_STREQ(text, "borrowed");
}

// ---------------------------------------------------------------------------------------------------
// Assignment

namespace {
enum class source_kind { heap_temporary, heap_permanent, read_only, low_temporary, low_permanent };
enum class dest_kind { heap, low, fixed };

// takes_over tells whether the destination must end up with the very bytes of the source. That
// needs a temporary source with bytes of its own in the same area as a destination that is not
// fixed; the remaining rows must copy.
struct assign_case {
    const char* name;
    dest_kind dest;
    source_kind source;
    bool takes_over;
};
} // namespace

TEST(strings, assignment_takes_over_a_temporary_of_the_same_area_and_copies_everything_else) {
    const assign_case cases[] = {
        {"heap temporary into heap", dest_kind::heap, source_kind::heap_temporary, true},
        {"low temporary into low", dest_kind::low, source_kind::low_temporary, true},
        {"heap permanent into heap", dest_kind::heap, source_kind::heap_permanent, false},
        {"read-only literal into heap", dest_kind::heap, source_kind::read_only, false},
        {"low temporary into heap", dest_kind::heap, source_kind::low_temporary, false},
        {"heap temporary into low", dest_kind::low, source_kind::heap_temporary, false},
        {"low permanent into low", dest_kind::low, source_kind::low_permanent, false},
        {"heap temporary into fixed", dest_kind::fixed, source_kind::heap_temporary, false},
        {"read-only literal into fixed", dest_kind::fixed, source_kind::read_only, false},
    };
    static const char literal[] = "source text";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // The storage starts with a visible filler, so a byte that the assignment failed to write
        // would show up in the comparison.
        char storage[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
        rt_string* dest = c.dest == dest_kind::heap  ? heap_string("old", false)
                          : c.dest == dest_kind::low ? low_string("old", false)
                                                     : string_new_fixed(storage, 8);
        rt_string* src = nullptr;
        switch (c.source) {
        case source_kind::heap_temporary:
            src = heap_string(literal, true);
            break;
        case source_kind::heap_permanent:
            src = heap_string(literal, false);
            break;
        case source_kind::read_only:
            src = string_from_cstring(literal);
            break;
        case source_kind::low_temporary:
            src = low_string(literal, true);
            break;
        case source_kind::low_permanent:
            src = low_string(literal, false);
            break;
        }
        // The flag and the data pointer are read before the call, since a temporary source is
        // consumed by it and its descriptor may hold something else afterwards.
        const bool temporary = src->is_temporary;
        uint8_t* src_bytes = src->data;
        const int32_t count_before = string_watermark();
        rt_string* result = string_assign(dest, src);
        EXPECT_EQ(result, dest);
        if (c.dest == dest_kind::fixed) {
            // The source has 11 bytes and the fixed destination 8, so the text is cut after its
            // eighth byte and the length stays as it was.
            EXPECT_EQ(text_of(dest), "source t");
            EXPECT_EQ(dest->length, 8);
        } else {
            EXPECT_EQ(text_of(dest), literal);
        }
        // The comparison works both ways: bytes that should have been taken over but were copied
        // fail it, and so do bytes that are shared although the source keeps them.
        EXPECT_EQ(dest->data == src_bytes, c.takes_over);
        if (temporary) {
            // Consumed either way: taken over or released, and its slot is gone from the end.
            EXPECT_TRUE(on_free_stack_top(src));
            // The source is the last temporary made, so consuming it shortens the list at once
            // instead of leaving a marker.
            EXPECT_EQ(string_watermark(), count_before - 1);
        } else {
            EXPECT_EQ(text_of(src), literal);
            EXPECT_EQ(string_watermark(), count_before);
        }
        // Of these destinations just the permanent low one has a record. It has to describe the
        // new length and position after a takeover as well as after a copy.
        if (dest->low_record) {
            EXPECT_EQ(record_word(dest->low_record, 0), uint32_t(dest->length));
            EXPECT_EQ(record_word(dest->low_record, 2), uint32_t(dest->data - low_window()));
        }
        EXPECT_TRUE(all_invariants_hold());
    }
}

TEST(strings, a_fixed_destination_is_padded_with_spaces_and_keeps_its_length) {
    fresh();
    char storage[6];
    rt_string* fixed = string_new_fixed(storage, 6);
    string_assign(fixed, string_from_cstring("ab"));
    // Two bytes of text are followed by four spaces up to the length of 6. In the next assignment
    // 8 bytes are cut to 6, so nothing is written past the caller's storage.
    EXPECT_EQ(text_of(fixed), "ab    ");
    string_assign(fixed, string_from_cstring("abcdefgh"));
    EXPECT_EQ(text_of(fixed), "abcdef");
    EXPECT_EQ(string_watermark(), 1);
}

TEST(strings, assigning_an_empty_literal_keeps_the_bytes_in_place) {
    fresh();
    rt_string* var = heap_string("some text", false);
    uint8_t* place = var->data;
    string_assign(var, string_from_cstring(""));
    EXPECT_EQ(var->length, 0);
    // Becoming empty does not give up the place in the heap, so the slot and the address order
    // stay as they are.
    EXPECT_EQ(var->data, place);
    EXPECT_EQ(string_watermark(), 1);
}

TEST(strings, assigning_a_temporary_shortens_the_list_only_when_it_was_the_last_entry) {
    fresh();
    rt_string* var = string_new(0, false);
    rt_string* first = heap_string("first", true);
    rt_string* second = heap_string("second", true);
    string_assign(var, second); // the last entry
    // The slots are 0 reserved, 1 first, 2 second. Taking the last entry lowers the count from 3
    // to 2, and taking first then lowers it to 1.
    EXPECT_EQ(string_watermark(), 2);
    string_assign(var, first); // the only entry
    EXPECT_EQ(string_watermark(), 1);

    rt_string* a = heap_string("a", true);
    heap_string("b", true);
    string_assign(var, a); // not the last: a released slot remains
    EXPECT_EQ(string_watermark(), 3);
    // The marker keeps the slot numbers of later temporaries valid, since those strings store
    // their index. The cleanup that follows has to step over it without releasing a, which var has
    // taken over.
    EXPECT_EQ(temp_string_list.slots[1], released_slot);
    string_cleanup(1, 0);
    EXPECT_EQ(string_watermark(), 1);
    EXPECT_EQ(text_of(var), "a");
}

namespace {
struct growth_case {
    int extra;
    bool in_place;
};
} // namespace

// The 5-byte string ends at 5 and the next one starts at 37. Growing by 32 ends exactly at 37 and
// fits; growing by 33 would overwrite the first byte of the neighbour.
TEST(strings, a_string_followed_by_another_grows_in_place_by_up_to_32_bytes_and_relocates_beyond) {
    const growth_case cases[] = {{1, true}, {31, true}, {32, true}, {33, false}, {100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        fresh();
        rt_string* dest = heap_string("12345", false);
        rt_string* next = heap_string("next", false);
        uint8_t* place = dest->data;
        const std::string longer(size_t(5 + c.extra), 'g');
        // At this point used is 37 + 4 + 32 = 73, which is where a relocated string must start.
        const int64_t used_before = string_heap.used;
        string_assign(dest, string_from_bytes(longer.data(), int32_t(longer.size())));
        EXPECT_EQ(text_of(dest), longer);
        EXPECT_EQ(text_of(next), "next");
        if (c.in_place) {
            EXPECT_EQ(dest->data, place);
        } else {
            EXPECT_EQ(dest->data, string_heap.buffer + used_before);
            // A relocated string adds its length and no slack, unlike one from string_new: with 33
            // extra bytes used goes from 73 to 73 + 38 = 111.
            EXPECT_EQ(string_heap.used, used_before + int64_t(longer.size()));
            // Moving behind the neighbour needs a new slot at the end, after slots 0 and 1.
            // Keeping the old slot would break the rule that slot order is address order, on which
            // compaction and the checks rest.
            EXPECT_EQ(dest->area_index, 2);
        }
        EXPECT_TRUE(all_invariants_hold());
    }
}

TEST(strings, the_last_string_grows_in_place_and_moves_used_to_its_new_end) {
    fresh();
    rt_string* first = heap_string("first", false);
    rt_string* last = heap_string("ab", false);
    uint8_t* place = last->data;
    const std::string longer(200, 'z');
    string_assign(last, string_from_bytes(longer.data(), 200));
    EXPECT_EQ(last->data, place);
    // With no live string behind it, growth is not bound to the 32 bytes of slack. The string
    // starts at 37, so used becomes exactly 37 + 200 = 237.
    EXPECT_EQ(string_heap.used, (place - string_heap.buffer) + 200);
    EXPECT_EQ(text_of(first), "first");
    // A dead string behind it is dropped from the list and overwritten.
    rt_string* behind = heap_string("behind", false);
    string_free(first);
    string_free(behind);
    EXPECT_EQ(text_of(last), longer);
    EXPECT_TRUE(all_invariants_hold());
}

TEST(strings, a_temporary_assigned_to_itself_or_joined_with_itself_stays_sound) {
    fresh();
    rt_string* t = heap_string("self", true);
    // Source and destination are one descriptor here. Releasing the source after the assignment,
    // as for other temporaries, would destroy the result, so the call has to leave the string
    // listed and intact.
    EXPECT_EQ(string_assign(t, t), t);
    EXPECT_TRUE(listed_temporary(t));
    EXPECT_EQ(text_of(t), "self");
    rt_string* twice = string_concat(t, t);
    EXPECT_EQ(text_of(twice), "selfself");
    EXPECT_EQ(live_temp_slots(), 1);
    EXPECT_EQ(descriptor_pool.free_count, 1); // t went back once, not twice
    rt_string* var = heap_string("var", false);
    // Making a string temporary twice must list it once. A second slot would let cleanup release
    // the same descriptor two times. The two live slots counted next are this string and the
    // joined one.
    EXPECT_EQ(string_make_temporary(string_make_temporary(var)), var);
    EXPECT_EQ(live_temp_slots(), 2);
    string_cleanup(1, 0);
    EXPECT_EQ(descriptor_pool.free_count, 2); // var reused t's descriptor; both temporaries went back
    EXPECT_TRUE(all_invariants_hold());
}

// ---------------------------------------------------------------------------------------------------
// Concatenation and comparison

TEST(strings, concatenation_with_an_empty_operand_returns_the_other_operand_itself) {
    fresh();
    rt_string* var = heap_string("var", false);
    struct {
        const char* name;
        rt_string* a;
        rt_string* b;
        rt_string* expected;
    } cases[] = {
        {"empty second operand", var, string_from_cstring(""), var},
        {"empty first operand", string_from_cstring(""), var, var},
        {"both empty", permanent_empty_string(), permanent_empty_string(), permanent_empty_string()},
    };
    // The literals in the table were made before the loop, so the count is the same for each row
    // and a row that consumed or created a temporary would change it.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t count = string_watermark();
        EXPECT_EQ(string_concat(c.a, c.b), c.expected);
        EXPECT_EQ(string_watermark(), count); // the empty temporary is left to cleanup
    }
    rt_string* t = heap_string("temp", true);
    rt_string* empty = string_from_cstring("");
    // The non-empty temporary comes back as it is, still listed and not copied. The empty one is
    // not released by the call, so code that hands over an empty operand must rely on cleanup for
    // it.
    EXPECT_EQ(string_concat(t, empty), t);
    EXPECT_TRUE(listed_temporary(empty));
    string_cleanup(1, 0);
    EXPECT_EQ(string_watermark(), 1);
}

TEST(strings, concatenation_releases_temporary_operands_and_keeps_permanent_ones) {
    fresh();
    rt_string* var = heap_string("left ", false);
    rt_string* right = heap_string("right", true);
    rt_string* joined = string_concat(var, right);
    EXPECT_EQ(text_of(joined), "left right");
    EXPECT_TRUE(listed_temporary(joined));
    // Two temporaries existed during the call, right and the result, and one slot is live
    // afterwards. The permanent left operand is read but keeps its text and its descriptor.
    EXPECT_EQ(live_temp_slots(), 1); // right was released
    EXPECT_EQ(text_of(var), "left ");
    rt_string* twice = string_concat(joined, string_from_cstring("!"));
    EXPECT_EQ(text_of(twice), "left right!");
    EXPECT_EQ(live_temp_slots(), 1);
    EXPECT_TRUE(all_invariants_hold());
}

// True is -1, the value with every bit set, and false is 0. The pairs include a prefix, because
// comparing only the shorter length would call ab and abc equal.
TEST(strings, comparisons_give_minus_one_or_zero_and_never_consume) {
    fresh();
    struct {
        const char* a;
        const char* b;
        int32_t equal;
    } cases[] = {{"", "", -1}, {"ab", "abc", 0}, {"abc", "abc", -1}, {"abc", "abd", 0}, {"b", "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "|" + c.b);
        rt_string* a = string_from_cstring(c.a);
        rt_string* b = heap_string(c.b, true);
        const int32_t count = string_watermark();
        EXPECT_EQ(string_equal(a, b), c.equal);
        EXPECT_EQ(string_not_equal(a, b), c.equal ? 0 : -1);
        EXPECT_EQ(string_watermark(), count);
        EXPECT_TRUE(listed_temporary(a));
        EXPECT_TRUE(listed_temporary(b));
        EXPECT_EQ(text_of(b), c.b);
        // The comparison is an argument, so it is evaluated before cleanup releases the two
        // strings it reads, and its result passes through the call. The cleanup also empties the
        // list for the next pair.
        EXPECT_EQ(string_cleanup(1, string_equal(a, b)), c.equal);
    }
    EXPECT_EQ(string_equal(permanent_empty_string(), string_from_cstring("")), -1);
    EXPECT_EQ(string_equal(permanent_space_string(), string_from_cstring(" ")), -1);
}

// ---------------------------------------------------------------------------------------------------
// The derived family

namespace {
enum class op { left, right, mid, mid_to_end, ltrim, rtrim, upper, lower };

// The meaning of a and b depends on the operation: a is the count for left and right and the start
// position for mid, b is the count for mid. The trims and the case changes ignore both.
struct derived_case {
    op operation;
    const char* input;
    int32_t a;
    int32_t b;
    const char* expected;
    bool unchanged; // the input descriptor itself comes back, whatever its kind
};

// The flag passed to string_mid says whether a count was given. It is needed because 0 is a valid
// count that yields an empty string, while a missing count means the rest of the string.
rt_string* apply(op operation, rt_string* s, int32_t a, int32_t b) {
    switch (operation) {
    case op::left:
        return string_left(s, a);
    case op::right:
        return string_right(s, a);
    case op::mid:
        return string_mid(s, a, b, true);
    case op::mid_to_end:
        return string_mid(s, a, 0, false);
    case op::ltrim:
        return string_ltrim(s);
    case op::rtrim:
        return string_rtrim(s);
    case op::upper:
        return string_upper(s);
    case op::lower:
        return string_lower(s);
    }
    return nullptr;
}

// Positions count from 1, and a start below 1 uses up part of the count. For hello, start 0 and
// count 2 cover positions 0 and 1, which leaves h; start -5 and count 2 cover nothing. The trims
// drop spaces but not tabs, and the case rows put neighbours of the letter ranges beside letters.
const derived_case derived_cases[] = {
    {op::left, "hello", 2, 0, "he", false},
    {op::left, "hello", 5, 0, "hello", true},
    {op::left, "hello", 9, 0, "hello", true},
    {op::left, "hello", -3, 0, "", false},
    {op::left, "", 0, 0, "", true},
    {op::right, "hello", 3, 0, "llo", false},
    {op::right, "hello", 5, 0, "hello", true},
    {op::right, "hello", 7, 0, "hello", true},
    {op::right, "hello", 0, 0, "", false},
    {op::mid, "hello", 2, 3, "ell", false},
    {op::mid, "hello", 0, 2, "h", false},
    {op::mid, "hello", -5, 2, "", false},
    {op::mid, "hello", 9, 2, "", false},
    {op::mid, "hello", 6, 1, "", false},
    {op::mid, "hello", 1, 5, "hello", true},
    {op::mid, "hello", 1, 50, "hello", true},
    {op::mid, "hello", 3, 0, "", false},
    {op::mid, "hello", 4, 99, "lo", false},
    {op::mid, "", 1, 3, "", true},
    {op::mid_to_end, "hello", 3, 0, "llo", false},
    {op::mid_to_end, "hello", 1, 0, "hello", true},
    {op::mid_to_end, "hello", -2, 0, "hello", true},
    {op::mid_to_end, "hello", 6, 0, "", false},
    {op::ltrim, "   ", 0, 0, "", false},
    {op::ltrim, "  a b ", 0, 0, "a b ", false},
    {op::ltrim, "a  ", 0, 0, "a  ", true},
    {op::ltrim, "", 0, 0, "", true},
    {op::ltrim, "\ta", 0, 0, "\ta", true},
    {op::rtrim, "   ", 0, 0, "", false},
    {op::rtrim, " a b  ", 0, 0, " a b", false},
    {op::rtrim, "  a", 0, 0, "  a", true},
    {op::rtrim, "", 0, 0, "", true},
    {op::upper, "Hello, world! {z}", 0, 0, "HELLO, WORLD! {Z}", false},
    {op::upper, "", 0, 0, "", true},
    {op::upper,
     "\xe4"
     "a`",
     0, 0,
     "\xe4"
     "A`",
     false},
    {op::lower, "Hello, WORLD! [Z]@", 0, 0, "hello, world! [z]@", false},
    {op::lower, "", 0, 0, "", true},
};
} // namespace

TEST(strings, the_derived_family_gives_its_results_and_returns_the_input_unchanged_when_equal) {
    enum class kind { heap_temporary, read_only, permanent, low_temporary };
    for (const auto& c : derived_cases) {
        for (kind k : {kind::heap_temporary, kind::read_only, kind::permanent, kind::low_temporary}) {
            SCOPED_TRACE(::testing::Message() << "op " << int(c.operation) << " on '" << c.input << "' ("
                                              << c.a << ", " << c.b << ") kind " << int(k));
            fresh();
            rt_string* s = k == kind::heap_temporary ? heap_string(c.input, true)
                           : k == kind::read_only    ? string_from_cstring(c.input)
                           : k == kind::permanent    ? heap_string(c.input, false)
                                                     : low_string(c.input, true);
            // A heap temporary has writable bytes of its own that nobody else needs, so the
            // operations rework it and return the same descriptor. A low temporary gets no such
            // treatment: when its text changes, the result is a new string.
            const bool in_place = k == kind::heap_temporary;
            rt_string* r = apply(c.operation, s, c.a, c.b);
            EXPECT_EQ(text_of(r), c.expected);
            if (c.unchanged || in_place) {
                EXPECT_EQ(r, s);
            } else {
                // A changed result for the other kinds is a new temporary. A permanent input must
                // keep its text, and a temporary one must be gone, which leaves the result as the
                // single live slot.
                EXPECT_NE(r, s);
                EXPECT_TRUE(listed_temporary(r));
                if (k == kind::permanent)
                    EXPECT_EQ(text_of(s), c.input);
                else
                    EXPECT_EQ(live_temp_slots(), 1); // the temporary input was released
            }
            EXPECT_TRUE(all_invariants_hold());
        }
    }
}

TEST(strings, mid_of_a_five_byte_string_follows_the_documented_edges) {
    fresh();
    EXPECT_EQ(text_of(string_mid(string_from_cstring("abcde"), 0, 2, true)), "a");
    EXPECT_EQ(text_of(string_mid(string_from_cstring("abcde"), 9, 2, true)), "");
    EXPECT_EQ(text_of(string_ltrim(string_from_cstring("   "))), "");
}

TEST(strings, chr_and_char_code_raise_error_five_out_of_range) {
    struct {
        int32_t code;
        uint32_t error;
    } chr_cases[] = {{65, 0}, {0, 0}, {255, 0}, {256, 5}, {-1, 5}, {1000, 5}};
    for (const auto& c : chr_cases) {
        SCOPED_TRACE(c.code);
        fresh();
        rt_string* r = string_chr(c.code);
        EXPECT_TRUE(listed_temporary(r));
        // An invalid code still returns a usable temporary, an empty one, so a caller can go on
        // without a null test. Code 0 is valid and gives one byte, which is why the length is
        // checked and not the text.
        EXPECT_EQ(r->length, c.error ? 0 : 1);
        if (!c.error) {
            EXPECT_EQ(r->data[0], uint8_t(c.code));
        }
        EXPECT_EQ(pending_error.load(), c.error);
    }
    struct {
        int32_t position;
        int32_t code;
        uint32_t error;
    } code_cases[] = {{1, 'a', 0}, {3, 0xff, 0}, {0, 0, 5}, {4, 0, 5}, {-7, 0, 5}};
    for (const auto& c : code_cases) {
        SCOPED_TRACE(c.position);
        fresh();
        // Positions run from 1 to the length, here 3. The byte 0xff has to come back as 255 and
        // not as a negative number, so it is read as unsigned. Outside the range the result is 0
        // and error 5 is pending.
        EXPECT_EQ(string_char_code(string_from_bytes("ab\xff", 3), c.position), c.code);
        EXPECT_EQ(pending_error.load(), c.error);
        EXPECT_EQ(live_temp_slots(), 0); // the temporary argument is consumed
    }
    flags_reset();
}

TEST(strings, string_operations_run_normally_while_an_error_is_pending) {
    fresh();
    raise_error(9);
    rt_string* var = string_new(0, false);
    // Error 9 is pending throughout, and it neither stops the operations nor is it changed by
    // them. Acting on a pending error is left to other code.
    string_assign(var, string_concat(string_from_cstring("still "), string_from_cstring("works")));
    EXPECT_EQ(text_of(var), "still works");
    EXPECT_EQ(pending_error.load(), 9u);
    flags_reset();
}

// ---------------------------------------------------------------------------------------------------
// Compaction and growth

TEST(strings, heap_compaction_closes_only_gaps_above_32_bytes) {
    fresh();
    rt_string* a = heap_string("aaaa", false); // 0..4, slack to 36
    rt_string* dead = heap_string("x", false); // 36..37, slack to 69
    rt_string* b = heap_string("bbbb", false); // 69..73
    rt_string* dead2 = string_new(40, false);  // 105..145
    rt_string* c = heap_string("cccc", false); // 177..181
    string_free(dead);
    string_free(dead2);
    // The argument is the number of further bytes needed; 0 asks for the packing alone. Text
    // moves, so a data pointer has to be read again from its descriptor afterwards.
    heap_compact(0);
    // a stays; b starts 65 bytes after a's end: moved to 4; c starts far beyond b's end: moved to 8.
    EXPECT_EQ(a->data, string_heap.buffer);
    EXPECT_EQ(b->data, string_heap.buffer + 4);
    EXPECT_EQ(c->data, string_heap.buffer + 8);
    EXPECT_EQ(string_heap.used, 12);
    EXPECT_EQ(text_of(a) + text_of(b) + text_of(c), "aaaabbbbcccc");

    fresh();
    a = heap_string("aaaa", false);
    b = heap_string("bbbb", false); // 36: exactly 32 bytes after a's end
    heap_compact(0);
    EXPECT_EQ(b->data, string_heap.buffer + 36);
    // Nothing moves here, since the gap is 32 and not more, yet used falls from 72 to the end of
    // the last string at 36 + 4 = 40. Compaction also drops the slack behind the last string.
    EXPECT_EQ(string_heap.used, 40);
    EXPECT_TRUE(all_invariants_hold());
}

TEST(strings, the_heap_grows_when_the_need_and_twice_the_live_bytes_do_not_fit) {
    fresh();
    std::vector<rt_string*> vars;
    std::vector<std::string> texts;
    for (int i = 0; i < 6; ++i) {
        texts.push_back(std::string(150000, char('a' + i)));
        vars.push_back(heap_string(texts.back(), false));
    }
    // Six strings of 150000 bytes with 32 bytes of slack each take 900192 bytes, and the heap
    // still has its first size. The next string is what makes it grow.
    EXPECT_EQ(string_heap.size, initial_heap_size);
    texts.push_back(std::string(200000, 'z'));
    vars.push_back(heap_string(texts.back(), false));
    // The need is 200000 + 32 bytes, and the new size must leave room for it on top of twice the
    // first size. The loop afterwards reads the older strings through their descriptors, which
    // must be right after the growth.
    EXPECT_GE(string_heap.size, 200032 + 2 * initial_heap_size);
    for (size_t i = 0; i < vars.size(); ++i)
        EXPECT_EQ(text_of(vars[i]), texts[i]) << i;
    EXPECT_TRUE(all_invariants_hold());
}

TEST(strings, a_string_near_the_32_bit_length_limit_leaves_the_next_one_inside_the_heap) {
    // Lengths whose 32 bytes of slack no longer fit in 32 bits. The heap only reserves the address
    // space; the test touches just the bytes at the ends.
    for (const int32_t length : {2147483616, INT32_MAX}) {
        // 2147483616 + 32 is 2147483648, the first sum that passes INT32_MAX, and the second
        // length is the largest a descriptor can hold. Offsets therefore have to be calculated in
        // 64 bits, as the expected values below are.
        SCOPED_TRACE(length);
        fresh();
        rt_string* big = string_new(length, false);
        rt_string* next = string_new(16, false);
        const uint8_t* heap_end = string_heap.buffer + string_heap.size;
        ASSERT_EQ(big->length, length);
        ASSERT_GE(big->data, string_heap.buffer);
        ASSERT_LE(big->data + big->length, heap_end);
        // If the slack were added in 32 bits the sum would go wrong and the next string would land
        // somewhere else, possibly outside the buffer.
        ASSERT_EQ(next->data, big->data + int64_t(length) + 32);
        ASSERT_LE(next->data + next->length, heap_end);
        EXPECT_EQ(string_heap.used, int64_t(length) + 32 + 16 + 32);
        big->data[0] = 'a';
        big->data[length - 1] = 'z';
        fill(next, "sixteen bytes ok");
        EXPECT_TRUE(all_invariants_hold());
        string_free(next);
        string_free(big);
        EXPECT_EQ(string_heap.used, 0);
    }
    fresh(); // the heap back to its first size for the tests that follow
}

TEST(strings, low_memory_compaction_packs_strings_and_rewrites_their_records) {
    fresh();
    rt_string* a = low_string("first", false);
    rt_string* gap = low_string(std::string(300, 'g'), true);
    rt_string* b = low_string("second", false);
    string_free(gap);
    const int32_t limit = low_string_area.limit;
    // Fill the window with temporaries until compaction is needed.
    std::vector<rt_string*> filler;
    while (low_string_area.used + 1000 <= low_string_area.limit)
        filler.push_back(low_string(std::string(1000, 'f'), true));
    // The fillers are gone before the large string is requested, so the compaction it triggers has
    // just the start-up strings, first and second to keep.
    for (rt_string* f : filler)
        string_free(f);
    const auto before = low_string_area.compactions;
    rt_string* big = low_string(std::string(2000, 'B'), true);
    EXPECT_EQ(low_string_area.compactions, before + 1);
    // Low strings are packed without slack. The space string occupies offset 256, so the others
    // follow at 257, 262 and 268, by their lengths of 5 and 6.
    EXPECT_EQ(a->data, low_window() + 256 + 1); // after the space string
    EXPECT_EQ(b->data, low_window() + 256 + 1 + 5);
    EXPECT_EQ(big->data, low_window() + 256 + 1 + 5 + 6);
    EXPECT_EQ(text_of(a), "first");
    EXPECT_EQ(text_of(b), "second");
    EXPECT_EQ(text_of(permanent_space_string()), " ");
    EXPECT_EQ(low_string_area.limit, limit);
    EXPECT_TRUE(all_invariants_hold());
}

TEST(strings, list_compaction_drops_released_slots_and_renumbers) {
    fresh();
    std::vector<rt_string*> strings;
    for (int i = 0; i < initial_list_capacity + 1; ++i)
        strings.push_back(string_new(0, false));
    // Keep every fourth string: the list is full but three quarters of it are dead.
    for (size_t i = 0; i < strings.size(); ++i)
        if (i % 4 != 3) string_free(strings[i]);
    rt_string* extra = string_new(1, false);
    EXPECT_EQ(string_heap.list.capacity, initial_list_capacity);
    // The survivors are a quarter of the strings, rounded down, and the one just created adds 1 at
    // the end. The unchanged capacity shows that the space came from compaction alone.
    EXPECT_EQ(string_heap.list.count, int32_t(strings.size() / 4) + 1);
    EXPECT_EQ(extra->area_index, string_heap.list.count - 1);
    EXPECT_EQ(strings[3]->area_index, 0);
    EXPECT_EQ(strings[7]->area_index, 1);
    EXPECT_TRUE(all_invariants_hold());
    // A list that stays more than half full doubles instead.
    for (int i = 0; i < initial_list_capacity; ++i)
        string_new(0, false);
    EXPECT_EQ(string_heap.list.capacity, 2 * initial_list_capacity);
    EXPECT_TRUE(all_invariants_hold());
}

TEST(strings, the_temporary_list_doubles_and_cleanup_sweeps_it_all) {
    fresh();
    for (int i = 0; i < initial_list_capacity + 10; ++i)
        string_from_bytes("t", 1);
    EXPECT_EQ(temp_string_list.capacity, 2 * initial_list_capacity);
    // There are ten temporaries more than the first capacity, and the reserved slot 0 adds one,
    // which makes the 11.
    EXPECT_EQ(string_watermark(), initial_list_capacity + 11);
    string_cleanup(1, 0);
    EXPECT_EQ(string_watermark(), 1);
    EXPECT_TRUE(all_invariants_hold());
}

// ---------------------------------------------------------------------------------------------------
// Critical errors

namespace {
// Captures the critical box in the child of a death test: the caption goes to stderr for the matcher.
void report_boxes_on_stderr() {
    // A real box would wait for an answer nobody gives. The replacement writes the caption first,
    // because the error number that the matchers look for is in it, and then answers as if the
    // user had confirmed.
    platform::set_message_box_backend([](const std::string& text, const std::string& caption, uint32_t) {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return platform::answer_ok;
    });
}
} // namespace

TEST(strings, a_full_low_memory_window_is_critical_error_13) {
    // The threadsafe style starts the test program anew for the child instead of continuing in a
    // forked copy, so the statement runs from a fresh process. Changes made there, such as the box
    // backend, do not reach the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The window has 65536 bytes, so 70000 can't fit even after a compaction. A critical error
    // ends the process with exit code 0, which leaves the caption on stderr as the evidence of
    // what happened.
    EXPECT_EXIT(
        {
            report_boxes_on_stderr();
            fresh();
            string_new_low(70000, true);
        },
        ::testing::ExitedWithCode(0), "\\[Critical Error #13\\] Out of memory");
}

TEST(strings, running_out_of_low_memory_records_is_critical_error_14) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The strings are permanent and empty, so they use up records without asking for text bytes.
    // The loop has no end of its own; the critical error is what leaves it.
    EXPECT_EXIT(
        {
            report_boxes_on_stderr();
            fresh();
            for (;;)
                string_new_low(0, false);
        },
        ::testing::ExitedWithCode(0), "\\[Critical Error #14\\] Out of memory");
}


TEST(strings, a_concatenation_longer_than_any_string_is_critical_error_12) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two read-only gigabyte strings whose sum is one byte more than a string can hold, as a permanent
    // and as a temporary left operand.
    for (const bool temporary : {false, true}) {
        // Exit code 3 keeps a failure to obtain the source bytes apart from the expected end with
        // code 0. If the concatenation came back, the statement would finish without exiting and
        // the test would fail.
        EXPECT_EXIT(
            {
                report_boxes_on_stderr();
                fresh();
                const uint8_t* bytes = untouched_bytes(size_t(1) << 30);
                if (!bytes) std::exit(3);
                rt_string* a =
                    temporary ? string_new(0x40000000, true) : string_from_bytes(bytes, 0x40000000);
                rt_string* b = string_from_bytes(bytes, 0x40000000);
                string_concat(a, b);
                std::fprintf(stderr, "the concatenation returned\n");
            },
            ::testing::ExitedWithCode(0), "\\[Critical Error #12\\] Out of memory");
    }
}

TEST(strings, a_descriptor_free_stack_that_cannot_double_is_critical_error_8) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Count and capacity are made equal, so the next release finds the stack full and must double
    // it: 2 * (2^30 + 1) = 2^31 + 2. Only the counters are changed and there are no such entries
    // behind them, so the error has to be raised before anything is written.
    EXPECT_EXIT(
        {
            report_boxes_on_stderr();
            fresh();
            rt_string* s = string_new(1, false);
            // As if 2^30 + 1 strings had been released: doubling that count passes the 32-bit range.
            descriptor_pool.free_capacity = descriptor_pool.free_count = (1 << 30) + 1;
            string_free(s);
            std::fprintf(stderr, "the release returned\n");
        },
        ::testing::ExitedWithCode(0), "\\[Critical Error #8\\] Out of memory");
}

// ---------------------------------------------------------------------------------------------------
// Model-based random run: every operation is mirrored on std::string and the storage is checked.

namespace {

// Pairs a runtime string with the text it is expected to hold. Each operation is applied to both,
// and check() compares them afterwards.
struct model_string {
    rt_string* s;
    std::string text;
};

// Where a chosen operand lives in the model.
enum class pool { vars, temps, permanents };
// An operand is an index and not a pointer, because the pools are vectors that reallocate. It is
// valid until its pool changes; take_temp can move another element to a new index.
struct operand {
    pool where;
    size_t index;
};

// Mirrors the ownership rules as well as the texts. A temporary leaves temps_ before it is passed
// to a call that may consume it and comes back only if that call returns it. Thus a string
// released too early, or not at all, shows up in check().
class string_model {
  public:
    // Must be constructed after fresh(), since it stores the start-up strings' descriptors. The
    // literals and the fixed storage are set up here and not changed in size later: read-only
    // strings borrow bytes from the one and fixed strings write into the other.
    explicit string_model(uint64_t seed) : rng_(seed) {
        for (int i = 0; i < 64; ++i)
            literals_.push_back(random_text(i % 8 == 0 ? 0 : 1 + pick(40), false));
        fixed_storage_.resize(4 * 16);
        permanents_ = {{permanent_empty_string(), ""}, {permanent_space_string(), " "}};
    }

    // One random operation of the statement mix, checked afterwards.
    void mixed_step(int step) {
        step_ = step;
        // One roll in 0 to 999 picks the operation, and the width of each range is its weight.
        // Concatenation has 480 to 599, which is 12 percent, and number texts have the last 60
        // values.
        const int roll = pick(1000);
        if (roll < 110)
            make_heap_temporary(random_length());
        else if (roll < 170)
            make_low_temporary();
        else if (roll < 260)
            make_literal();
        else if (roll < 310)
            make_var();
        else if (roll < 480)
            assign();
        else if (roll < 600)
            concat();
        else if (roll < 650)
            free_one();
        else if (roll < 760)
            cleanup();
        else if (roll < 860)
            derived();
        else if (roll < 900)
            compare();
        else if (roll < 915)
            make_temporary();
        else if (roll < 940)
            chr_or_code();
        else
            number();
        // Bounds the temporaries so that the comparison after each step stays cheap. The complete
        // walk over the lists runs on every 256th step, the texts and slots of the held strings on
        // each.
        if (temps_.size() > 48) cleanup();
        check(step % 256 == 0);
    }

    // Makes the permanent strings large so that the heap has to grow, then gives them back.
    void grow_heap(int steps) {
        while (heap_vars() < 8)
            make_heap_var();
        for (int i = 0; i < steps; ++i) {
            step_ = i;
            op_ = "grow";
            // The variables take turns, so the growing strings lie between one another and keep
            // leaving dead bytes behind. That makes the heap compact as well as grow.
            size_t v = heap_var_index(i);
            make_heap_temporary(20000 + pick(20000));
            // The piece was just appended, so it is the last temporary. It is taken out of the
            // pool at once because the concatenation below consumes it.
            model_string piece = take_temp(temps_.size() - 1);
            model_string& var = vars_[v];
            rt_string* joined = string_concat(var.s, piece.s);
            rt_string* result = string_assign(var.s, joined);
            EXPECT_EQ(result, var.s);
            var.text += piece.text;
            // The model forgets its temporaries together with the runtime. Leaving the two vectors
            // filled would make the next check read released descriptors.
            string_cleanup(1, 0);
            left_over_.clear();
            temps_.clear();
            check(true);
        }
        // random_length() gives at most 2000, so a longer text was built up by joining. After an
        // erase the next element slides to the same index, so the index advances only when nothing
        // was removed.
        for (size_t v = 0; v < vars_.size();) {
            if (vars_[v].text.size() > 2000) {
                string_free(vars_[v].s);
                vars_.erase(vars_.begin() + long(v));
            } else {
                ++v;
            }
        }
        check(true);
    }

    // A statement that makes far more temporaries than the lists hold, releasing some out of order.
    void burst(int count) {
        // Starting from an empty list and cleaning up only at the end lets the temporaries of the
        // whole loop pile up, which forces the temporary list and the heap's list to grow.
        cleanup();
        for (int i = 0; i < count; ++i) {
            step_ = i;
            op_ = "burst";
            const int roll = pick(100);
            if (roll < 70) {
                make_heap_temporary(pick(4));
            } else if (roll < 85) {
                make_literal();
            } else if (roll < 92 && !temps_.empty()) {
                // A random temporary is released, mostly not the last one, so markers spread
                // through the lists and their compaction has something to drop.
                model_string t = take_temp(size_t(pick(int(temps_.size()))));
                string_free(t.s);
            } else if (temps_.size() >= 2) {
                concat_temps();
            } else {
                make_heap_temporary(1);
            }
            if (!temps_.empty()) {
                // Comparing just one string per step keeps a long burst from taking quadratic
                // time. The full check runs on every 4096th step and after the loop.
                ASSERT_EQ(text_of(temps_.back().s), temps_.back().text) << "burst step " << i;
            }
            if (i % 4096 == 0) check(true);
        }
        check(true);
        cleanup();
        check(true);
    }

    // The temporaries go first and the variables after them, in no particular address order. The
    // heap must still end with no slots and no bytes in use, so a descriptor that was lost on the
    // way would show here.
    void finish() {
        cleanup();
        for (auto& v : vars_)
            string_free(v.s);
        vars_.clear();
        check(true);
        EXPECT_EQ(string_heap.list.count, 0);
        EXPECT_EQ(string_heap.used, 0);
    }

  private:
    // Returns 0 to n - 1. n must be above 0, because it is the divisor, so callers test a pool for
    // being empty before they pick from it.
    int pick(int n) { return int(rng_() % uint64_t(n)); }

    // Of the lengths, 90 percent are 0 to 16, 9 percent are 17 to 200 and 1 percent are 201 to
    // 2000. Mostly short strings with a rare long one exercise both growth within the slack and
    // relocation.
    int random_length() {
        const int roll = pick(100);
        if (roll < 90) return pick(17);
        if (roll < 99) return 17 + pick(184);
        return 201 + pick(1800);
    }

    std::string random_text(int length, bool any_byte = true) {
        // The alphabet is rich in spaces for the trims and has the direct neighbours of the letter
        // ranges for the case changes. Random bytes are 1 to 255, without zero, which would end a
        // text early when it is read as a C string.
        static const char alphabet[] = "  abcXYZ az AZ`{@[09 ";
        std::string t(size_t(length), ' ');
        for (auto& c : t)
            c = any_byte && pick(8) == 0 ? char(1 + pick(255)) : alphabet[pick(sizeof alphabet - 1)];
        return t;
    }

    // Fills the hole with the last element, so removal costs the same at each index but changes
    // the order. It also means that the index of the last temporary becomes invalid, which matters
    // when two are removed in a row.
    model_string take_temp(size_t i) {
        model_string t = temps_[i];
        temps_[i] = temps_.back();
        temps_.pop_back();
        return t;
    }

    size_t heap_vars() const {
        size_t n = 0;
        for (const auto& v : vars_)
            if (!v.s->in_low_memory && !v.s->is_fixed) ++n;
        return n;
    }

    // Needs at least one heap variable, since their number is the divisor. grow_heap() makes sure
    // of eight before it calls this.
    size_t heap_var_index(int i) const {
        std::vector<size_t> heap;
        for (size_t v = 0; v < vars_.size(); ++v)
            if (!vars_[v].s->in_low_memory && !vars_[v].s->is_fixed) heap.push_back(v);
        return heap[size_t(i) % heap.size()];
    }

    void make_heap_temporary(int length) {
        op_ = "string_new temporary";
        std::string t = random_text(length);
        temps_.push_back({heap_string(t, true), t});
    }

    void make_low_temporary() {
        op_ = "string_new_low temporary";
        std::string t = random_text(pick(60));
        temps_.push_back({low_string(t, true), t});
    }

    void make_literal() {
        // Held by reference on purpose: the string made below borrows these bytes, so they must be
        // those of the stored literal and not of a local copy that dies with this call.
        const std::string& lit = literals_[size_t(pick(int(literals_.size())))];
        const int roll = pick(10);
        if (roll == 0) {
            op_ = "string_from_cstring null";
            temps_.push_back({string_from_cstring(nullptr), ""});
        } else if (roll < 5) {
            op_ = "string_from_cstring";
            temps_.push_back({string_from_cstring(lit.c_str()), lit});
        } else {
            op_ = "string_from_bytes";
            temps_.push_back({string_from_bytes(lit.data(), int32_t(lit.size())), lit});
        }
    }

    void make_heap_var() {
        op_ = "string_new permanent";
        std::string t = random_text(pick(3) == 0 ? random_length() : 0);
        vars_.push_back({heap_string(t, false), t});
    }

    void make_var() {
        if (vars_.size() >= 24) return;
        const int roll = pick(10);
        if (roll < 7) {
            make_heap_var();
        } else if (roll < 9 && low_permanents_made_ < 150) {
            op_ = "string_new_low permanent";
            // Counts the low strings made over the whole run, not those alive, so the total stays
            // within 150 however many are freed again. When the limit is reached the roll falls
            // through to a fixed string.
            ++low_permanents_made_;
            std::string t = random_text(pick(20));
            vars_.push_back({low_string(t, false), t});
        } else if (fixed_made_ < 4) {
            op_ = "string_new_fixed";
            // Each fixed string gets 16 bytes of its own, and they are not reused after it is
            // freed. With at most four strings of up to 15 bytes the storage is large enough.
            char* storage = fixed_storage_.data() + 16 * fixed_made_++;
            const int length = 1 + pick(15);
            std::memset(storage, '#', size_t(length));
            vars_.push_back({string_new_fixed(storage, length), std::string(size_t(length), '#')});
        }
    }

    // Any live string the test may pass on: a variable, a temporary or a start-up string.
    operand any_operand(bool allow_temps = true) {
        // Roll 0 picks a start-up string, 1 to 12 a temporary and 13 to 19 a variable. When the
        // chosen pool is empty another one steps in, and with no variables and no temporaries a
        // start-up string is left, so the result can be used directly.
        const int roll = pick(20);
        if (roll == 0) return {pool::permanents, size_t(pick(2))};
        if (allow_temps && !temps_.empty() && (roll < 13 || vars_.empty()))
            return {pool::temps, size_t(pick(int(temps_.size())))};
        if (!vars_.empty()) return {pool::vars, size_t(pick(int(vars_.size())))};
        return {pool::permanents, size_t(pick(2))};
    }

    model_string& at(operand o) {
        return o.where == pool::vars    ? vars_[o.index]
               : o.where == pool::temps ? temps_[o.index]
                                        : permanents_[o.index];
    }

    // Removes a handed-on temporary from the usable pool, returning what it was.
    model_string consume(operand o) {
        // Temporaries alone change owner. A variable or a start-up string is returned as a copy of
        // its entry and stays in its pool, because the runtime does not release permanent
        // arguments.
        if (o.where == pool::temps) return take_temp(o.index);
        return at(o);
    }

    void assign() {
        if (vars_.empty()) return make_var();
        op_ = "string_assign";
        const size_t d = size_t(pick(int(vars_.size())));
        operand src = any_operand();
        model_string& dest = vars_[d];
        // Long texts are kept out of low memory, whose window has just 64 KB for all its strings;
        // filling it up is a critical error that would end the whole test program.
        if (dest.s->in_low_memory && at(src).text.size() > 2000) return;
        // The text and the descriptor are copied out before take_temp, which overwrites the entry.
        // The reference to the destination stays valid, because only the temporaries change.
        const std::string text = at(src).text;
        rt_string* src_s = at(src).s;
        // A temporary is taken from the pool before the call: the call consumes it.
        if (src.where == pool::temps) take_temp(src.index);
        // The expected path is worked out before the call, which changes the flags and pointers it
        // depends on. The test for a fixed source is needed because string_make_temporary can turn
        // a fixed variable into a temporary, and its storage belongs to this class.
        const bool takeover = src_s->is_temporary && !src_s->is_fixed && !src_s->is_readonly &&
                              src_s->in_low_memory == dest.s->in_low_memory && !dest.s->is_fixed &&
                              src_s != dest.s;
        const bool grows = !takeover && !dest.s->is_fixed && src_s->length > dest.s->length;
        const uint8_t* src_bytes = src_s->data;
        const uint8_t* dest_bytes = dest.s->data;
        const bool low = dest.s->in_low_memory;
        rt_string* result = string_assign(dest.s, src_s);
        ASSERT_EQ(result, dest.s) << "step " << step_;
        // Counting the paths lets the test prove at the end that the random run reached each of
        // them. A change in the weights that stopped one from being taken would otherwise go
        // unnoticed.
        if (takeover) {
            ASSERT_EQ(dest.s->data, src_bytes) << "no takeover at step " << step_;
            ++paths_[low ? "takeover low" : "takeover heap"];
        } else if (grows) {
            ++paths_[std::string(dest.s->data == dest_bytes ? "grow in place " : "relocate ") +
                     (low ? "low" : "heap")];
        } else {
            ++paths_[dest.s->is_fixed ? "fixed" : "shrink or equal"];
        }
        // The model applies the fixed rule itself: cut to the old length, then pad with spaces.
        // With length 6, abcdefgh gives abcdef, and ab gives ab and four spaces.
        if (dest.s->is_fixed) {
            std::string padded = text.substr(0, dest.text.size());
            padded.resize(dest.text.size(), ' ');
            dest.text = padded;
        } else {
            dest.text = text;
        }
    }

    // The caller must make sure of two temporaries. The second pick uses the size after the first
    // removal, so the same string can't be drawn twice.
    void concat_temps() {
        op_ = "string_concat of temporaries";
        model_string a = take_temp(size_t(pick(int(temps_.size()))));
        model_string b = take_temp(size_t(pick(int(temps_.size()))));
        rt_string* r = string_concat(a.s, b.s);
        conclude_concat(r, a, true, b, true);
    }

    void concat() {
        op_ = "string_concat";
        operand oa = any_operand();
        operand ob = any_operand();
        // One temporary as both operands would have to be taken from the pool twice, so that case
        // is skipped; a separate test covers it.
        if (oa.where == ob.where && oa.index == ob.index && oa.where == pool::temps) return;
        const bool a_temp = oa.where == pool::temps;
        const bool b_temp = ob.where == pool::temps;
        model_string a = at(oa);
        model_string b = at(ob);
        // Remove the temporaries from the pool, the later index first so the earlier stays valid.
        if (a_temp && b_temp) {
            if (oa.index > ob.index) {
                take_temp(oa.index);
                take_temp(ob.index);
            } else {
                take_temp(ob.index);
                take_temp(oa.index);
            }
        } else if (a_temp) {
            take_temp(oa.index);
        } else if (b_temp) {
            take_temp(ob.index);
        }
        rt_string* r = string_concat(a.s, b.s);
        conclude_concat(r, a, a_temp, b, b_temp);
    }

    void conclude_concat(rt_string* r, const model_string& a, bool a_temp, const model_string& b,
                         bool b_temp) {
        // The empty second operand is tested first, so with two empty operands the first is
        // expected back. The surviving temporary returns to the pool. The empty one was not
        // released and moves to the left-overs, where check() still expects it to be listed.
        if (b.text.empty()) {
            ASSERT_EQ(r, a.s) << "step " << step_;
            if (a_temp) temps_.push_back(a);
            if (b_temp) left_over_.push_back(b);
        } else if (a.text.empty()) {
            ASSERT_EQ(r, b.s) << "step " << step_;
            if (b_temp) temps_.push_back(b);
            if (a_temp) left_over_.push_back(a);
        } else {
            // Both texts have bytes, so a new string is expected even if an operand was a
            // temporary. Temporary operands were released by the call and are not put back
            // anywhere; variables never left their pool.
            ASSERT_TRUE(r != a.s && r != b.s) << "step " << step_;
            temps_.push_back({r, a.text + b.text});
        }
    }

    void free_one() {
        op_ = "string_free";
        if (!vars_.empty() && pick(2) == 0) {
            const size_t v = size_t(pick(int(vars_.size())));
            string_free(vars_[v].s);
            vars_.erase(vars_.begin() + long(v));
        } else if (!temps_.empty()) {
            string_free(take_temp(size_t(pick(int(temps_.size())))).s);
        }
    }

    void cleanup() {
        op_ = "string_cleanup";
        const int32_t value = pick(1000) - 500;
        // The value lies between -500 and 499, so negative results are seen to pass through as
        // well. Everything above the watermark of 1 is released, which is why both temporary pools
        // are emptied.
        ASSERT_EQ(string_cleanup(watermark_, value), value);
        ASSERT_EQ(string_watermark(), watermark_) << "step " << step_;
        temps_.clear();
        left_over_.clear();
    }

    void derived() {
        operand o = any_operand();
        model_string in = at(o);
        const bool was_temp = o.where == pool::temps;
        // The operation may release its input, so a temporary is taken out first. The block at the
        // end puts it back if the same descriptor is returned.
        if (was_temp) take_temp(o.index);
        const int32_t length = int32_t(in.text.size());
        std::string expected;
        rt_string* r = nullptr;
        switch (pick(8)) {
        case 0: {
            op_ = "string_left";
            // Counts run from -1 to one more than the length, which covers a negative count, zero,
            // the exact length and one beyond it.
            const int32_t n = pick(length + 3) - 1;
            r = string_left(in.s, n);
            expected = in.text.substr(0, size_t(std::clamp(n, 0, length)));
            break;
        }
        case 1: {
            op_ = "string_right";
            const int32_t n = std::clamp(pick(length + 3) - 1, 0, length + 1);
            r = string_right(in.s, n);
            const int32_t k = std::min(n, length);
            expected = in.text.substr(size_t(length - k));
            break;
        }
        case 2: {
            op_ = "string_mid";
            const int32_t start = pick(length + 4) - 2;
            const bool given = pick(3) != 0;
            const int32_t n = pick(length + 4) - 1;
            r = string_mid(in.s, start, n, given);
            // The model counts in 64 bits. With start -1 and a given count of 4, the positions
            // before 1 use up 1 - (-1) = 2 of the count, so the first two bytes remain. A missing
            // count runs from position 1, or a later start, to the end.
            int64_t first = start, count = given ? n : int64_t(length) - std::max<int64_t>(start, 1) + 1;
            if (first < 1) {
                if (given) count -= 1 - first;
                first = 1;
            }
            // A count below 1 or a start beyond the end leaves the expected text empty. Testing
            // this first also keeps substr from being called with a position outside the text,
            // which would throw.
            if (count >= 1 && first <= length) expected = in.text.substr(size_t(first - 1), size_t(count));
            break;
        }
        case 3: {
            op_ = "string_ltrim";
            r = string_ltrim(in.s);
            const size_t k = in.text.find_first_not_of(' ');
            expected = k == std::string::npos ? "" : in.text.substr(k);
            break;
        }
        case 4: {
            op_ = "string_rtrim";
            r = string_rtrim(in.s);
            const size_t k = in.text.find_last_not_of(' ');
            expected = k == std::string::npos ? "" : in.text.substr(0, k + 1);
            break;
        }
        case 5:
        case 6: {
            const bool upper = pick(2) == 0;
            op_ = upper ? "string_upper" : "string_lower";
            r = upper ? string_upper(in.s) : string_lower(in.s);
            expected = in.text;
            // Only the 26 plain letters change; bytes above 127 stay as they are. The library's
            // case functions are avoided because their result depends on the locale.
            for (auto& c : expected) {
                if (upper && c >= 'a' && c <= 'z') c = char(c - 32);
                if (!upper && c >= 'A' && c <= 'Z') c = char(c + 32);
            }
            break;
        }
        default: {
            op_ = "string_mid whole";
            r = string_mid(in.s, 1, length, true);
            expected = in.text;
            // Asking for the whole string must return the input descriptor itself, for permanent
            // and read-only inputs too, and also when the text is empty and the count is 0.
            ASSERT_EQ(r, in.s) << "step " << step_;
        }
        }
        ASSERT_EQ(text_of(r), expected) << op_ << " step " << step_;
        // For a variable or a start-up string the same descriptor means the same text, so storing
        // the expected value changes nothing. For a heap temporary it may be the reworked text,
        // and the string is usable again.
        if (r == in.s) {
            // Unchanged (or reworked in place): the same value, with its old ownership.
            if (was_temp)
                temps_.push_back({r, expected});
            else
                at(o).text = expected;
        } else {
            ASSERT_TRUE(listed_temporary(r)) << op_ << " step " << step_;
            temps_.push_back({r, expected});
        }
    }

    void compare() {
        op_ = "string_equal";
        operand oa = any_operand();
        operand ob = any_operand();
        const int32_t count = string_watermark();
        // Both operands may be the same string, and temporaries stay in their pool, since
        // comparing consumes nothing. The unchanged watermark after both calls confirms that.
        const int32_t equal = at(oa).text == at(ob).text ? -1 : 0;
        ASSERT_EQ(string_equal(at(oa).s, at(ob).s), equal) << "step " << step_;
        ASSERT_EQ(string_not_equal(at(oa).s, at(ob).s), equal ? 0 : -1) << "step " << step_;
        ASSERT_EQ(string_watermark(), count) << "step " << step_;
    }

    void make_temporary() {
        if (vars_.empty()) return;
        op_ = "string_make_temporary";
        const size_t v = size_t(pick(int(vars_.size())));
        // The entry is copied before it is erased. From here on the string belongs to the
        // temporaries, so the next cleanup releases it and it must no longer be freed as a
        // variable.
        model_string var = vars_[v];
        vars_.erase(vars_.begin() + long(v));
        ASSERT_EQ(string_make_temporary(var.s), var.s);
        temps_.push_back(var);
    }

    void chr_or_code() {
        if (pick(2) == 0) {
            op_ = "string_chr";
            // Codes run from -20 to 279, so both ends of the valid range 0 to 255 are crossed. An
            // invalid code gives an empty temporary, which joins the pool like a valid result.
            const int32_t code = pick(300) - 20;
            rt_string* r = string_chr(code);
            const bool valid = code >= 0 && code <= 255;
            temps_.push_back({r, valid ? std::string(1, char(code)) : ""});
            ASSERT_EQ(pending_error.load(), valid ? 0u : 5u) << "step " << step_;
        } else {
            op_ = "string_char_code";
            operand o = any_operand();
            model_string in = consume(o);
            const int32_t position = pick(int(in.text.size()) + 3) - 1;
            const bool valid = position >= 1 && position <= int32_t(in.text.size());
            // The byte is converted to unsigned first, because char may be signed: the byte 0xff
            // has to count as 255 and not as -1.
            const int32_t expected = valid ? int32_t(uint8_t(in.text[size_t(position - 1)])) : 0;
            ASSERT_EQ(string_char_code(in.s, position), expected) << "step " << step_;
            ASSERT_EQ(pending_error.load(), valid ? 0u : 5u) << "step " << step_;
        }
        // The error was checked above and is cleared here, so that an invalid argument in this
        // step can't be mistaken for an error of a later one.
        flags_reset();
    }

    void number() {
        op_ = "number_text";
        rt_string* r = nullptr;
        switch (pick(3)) {
        case 0:
            r = number_text_double(double(int64_t(rng_())) / double(1 + pick(1000)));
            break;
        case 1:
            r = number_text_single(float(pick(100000)) / 7.0f);
            break;
        default:
            r = number_text_int32(int32_t(rng_()));
            break;
        }
        // The expected text is read back from the result, so this step does not judge the number
        // format. It brings strings made by the number functions into the pool, where they must
        // survive the later operations.
        temps_.push_back({r, text_of(r)});
    }

    // Texts of every string the test holds, their slots, and the order of each area.
    void check(bool full) {
        // A fatal assertion inside a lambda leaves just the lambda. The remaining checks still
        // run, and the loop in the test stops because it asks for a fatal failure after each step.
        auto check_one = [&](const model_string& m, const char* role) {
            ASSERT_EQ(text_of(m.s), m.text) << role << " after " << op_ << " at step " << step_;
        };
        for (const auto& m : vars_) {
            check_one(m, "variable");
            ASSERT_FALSE(m.s->is_temporary) << "step " << step_;
        }
        for (const auto& m : temps_) {
            check_one(m, "temporary");
            ASSERT_TRUE(listed_temporary(m.s)) << "temporary unlisted after " << op_ << " at step " << step_;
        }
        for (const auto& m : left_over_) {
            check_one(m, "left-over temporary");
            ASSERT_TRUE(listed_temporary(m.s)) << "step " << step_;
        }
        for (const auto& m : permanents_)
            check_one(m, "start-up string");

        // Address order and slots of every held string of each area.
        struct placed {
            int32_t index;
            const rt_string* s;
        };
        std::vector<placed> heap, low;
        auto place = [&](const model_string& m) {
            // Fixed and read-only strings keep their bytes elsewhere and have no slot in an area
            // list, so their area_index says nothing and is not looked at.
            if (m.s->is_fixed || m.s->is_readonly) return;
            (m.s->in_low_memory ? low : heap).push_back({m.s->area_index, m.s});
        };
        for (const auto& m : vars_)
            place(m);
        for (const auto& m : temps_)
            place(m);
        for (const auto& m : left_over_)
            place(m);
        for (const auto& m : permanents_)
            place(m);
        // Sorting the held strings by slot turns the storage rule into a simple walk: each must
        // start at or after the end of the one before. Unlike the full check this looks at held
        // strings only, so its cost does not grow with the length of the lists.
        auto ordered = [&](std::vector<placed>& list, const string_list& slots, const uint8_t* start,
                           int64_t used, const char* area) {
            std::sort(list.begin(), list.end(),
                      [](const placed& x, const placed& y) { return x.index < y.index; });
            const uint8_t* previous_end = start;
            for (const auto& p : list) {
                ASSERT_LT(p.index, slots.count) << area << " after " << op_ << " at step " << step_;
                ASSERT_EQ(slots.slots[p.index], p.s) << area << " after " << op_ << " at step " << step_;
                ASSERT_GE(p.s->data, previous_end) << area << " order after " << op_ << " at step " << step_;
                previous_end = p.s->data + p.s->length;
                ASSERT_LE(previous_end, start + used)
                    << area << " used after " << op_ << " at step " << step_;
            }
        };
        ordered(heap, string_heap.list, string_heap.buffer, string_heap.used, "heap");
        ordered(low, low_string_area.list, low_window(), low_string_area.used, "low memory");

        if (!full) return;
        ASSERT_TRUE(all_invariants_hold()) << "after " << op_ << " at step " << step_;
        // This catches leaks in the other direction: a temporary that the runtime still lists but
        // the model gave up was not released when it should have been.
        ASSERT_EQ(live_temp_slots(), int32_t(temps_.size() + left_over_.size())) << "step " << step_;
        int32_t live_heap = 0;
        for (int32_t i = 0; i < string_heap.list.count; ++i)
            live_heap += string_heap.list.slots[i] != released_slot;
        ASSERT_EQ(live_heap, int32_t(heap.size())) << "a heap string leaked, step " << step_;
    }

  public:
    // Public because the test reads it after the run. Looking up a path that was not taken creates
    // it with 0, which then fails the comparison there.
    std::map<std::string, int> paths_; // how often each assignment path ran

  private:
    std::mt19937_64 rng_;
    std::vector<model_string> vars_;      // permanent strings of the test
    std::vector<model_string> temps_;     // temporaries the test may still hand on
    std::vector<model_string> left_over_; // handed on but left listed for cleanup (an empty concat operand)
    std::vector<model_string> permanents_;
    std::vector<std::string> literals_;
    // Fixed strings write straight into this buffer, so it must not be resized after the
    // constructor; a reallocation would leave them pointing at freed memory.
    std::vector<char> fixed_storage_;
    int low_permanents_made_ = 0;
    int fixed_made_ = 0;
    int32_t watermark_ = 1;
    int step_ = 0;
    // Name of the latest operation, printed by the failure messages. With the seed and the step
    // number it tells where a run went wrong, and the same seed repeats the same sequence.
    const char* op_ = "";
};

} // namespace

TEST(strings, random_statement_sequences_match_a_plain_string_model) {
    for (uint64_t seed : {20261213u, 77u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        fresh();
        string_model model(seed);
        // An assertion that fails inside the model returns only from the model's method. The loop
        // therefore asks for a fatal failure itself, or it would go on with a model that no longer
        // matches the runtime.
        for (int step = 0; step < 60000 && !::testing::Test::HasFatalFailure(); ++step)
            model.mixed_step(step);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        model.grow_heap(40);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        model.burst(90000);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // The second mix runs on lists and a heap that have been grown and compacted, so the
        // ordinary operations are also tried on storage that is no longer in its first state.
        for (int step = 0; step < 20000 && !::testing::Test::HasFatalFailure(); ++step)
            model.mixed_step(step);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // |
        model.finish();
        // The run went through every assignment and maintenance path.
        for (const char* path : {"takeover heap", "takeover low", "grow in place heap", "relocate heap",
                                 "grow in place low", "relocate low", "fixed", "shrink or equal"})
            EXPECT_GT(model.paths_[path], 0) << path;
        // These values are read after finish(), which releases the strings but leaves the counters
        // and sizes alone. They show that the run compacted and grew the storage and did not pass
        // merely by staying small.
        EXPECT_GT(string_heap.compactions, 0);
        EXPECT_GT(string_heap.size, initial_heap_size);
        EXPECT_GT(string_heap.list.capacity, initial_list_capacity);
        EXPECT_GT(temp_string_list.capacity, initial_list_capacity);
        EXPECT_GT(low_string_area.compactions, 0);
    }
}

// ---------------------------------------------------------------------------------------------------
// Number text

namespace {
template <typename T> struct number_case {
    T value;
    const char* text;
};

// Sixteen digits are kept, and when the sixteenth is a 9 the value is rounded to fifteen:
// 0.7999999999999999 becomes .8. Plain form ends at exponent 16, hence 1D+16. Small values stay
// plain within 16 decimals: 1e-16 needs exactly 16, while 1.5e-16 would need 17 and takes the
// exponent form.
const number_case<double> double_cases[] = {
    {1.5, " 1.5"},
    {0.05, " .05"},
    {123456789.0, " 123456789"},
    {12.3359375, " 12.3359375"},
    {-2.5, "-2.5"},
    {1.0 / 3.0, " .3333333333333333"},
    {0.0, " 0"},
    {-0.0, " 0"},
    {1e15, " 1000000000000000"},
    {1e16, " 1D+16"},
    {1e-16, " .0000000000000001"},
    {1.5e-16, " 1.5D-16"},
    {100.0, " 100"},
    {-1.0, "-1"},
    {0.7999999999999999, " .8"},
    {434.99999999999994, " 435"},
    {1e100, " 1D+100"},
    {1.5e-20, " 1.5D-20"},
    {-2.5e16, "-2.5D+16"},
    {1e-100, " 1D-100"},
    {-0.5, "-.5"},
    {0.1, " .1"},
    {9999999999999998.0, " 9999999999999998"},
    {1e-5, " .00001"},
    {DBL_MAX, " 1.797693134862316D+308"},
    {-DBL_MAX, "-1.797693134862316D+308"},
    {DBL_MIN, " 2.225073858507201D-308"},
    {std::numeric_limits<double>::denorm_min(), " 4.940656458412465D-324"},
    {0.99999999999999994, " 1"},
    {9.9999999999999995e15, " 1D+16"},
};

// Singles keep 7 digits and use E, so 12345678 has too many digits and becomes 1.234568E+07, while
// 1234567 stays plain. The limit for small values is 7 decimals: .00001 fits, and 1.5e-7 would
// need 8.
const number_case<float> single_cases[] = {
    {1.5f, " 1.5"},
    {0.05f, " .05"},
    {123456789.0f, " 1.234568E+08"},
    {12.3359375f, " 12.33594"},
    {-2.5f, "-2.5"},
    {1.0f / 3.0f, " .3333333"},
    {0.0f, " 0"},
    {-0.0f, " 0"},
    {1234567.0f, " 1234567"},
    {12345678.0f, " 1.234568E+07"},
    {1.5e-7f, " 1.5E-07"},
    {1e-5f, " .00001"},
    {1e-8f, " 1E-08"},
    {100.0f, " 100"},
    {-1.0f, "-1"},
    {0.1f, " .1"},
    {-0.5f, "-.5"},
    {FLT_MAX, " 3.402823E+38"},
    {FLT_MIN, " 1.175494E-38"},
    {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
};
} // namespace

TEST(strings, double_text_follows_every_worked_example_and_edge) {
    fresh();
    for (const auto& c : double_cases) {
        rt_string* r = number_text_double(c.value);
        EXPECT_EQ(text_of(r), c.text) << c.value;
        EXPECT_TRUE(listed_temporary(r));
    }
    // volatile makes the addition happen at run time instead of being folded by the compiler. The
    // sum is 0.7999999999999999, which shows the rule for a last digit of 9 on a computed value.
    volatile double a = 0.1, b = 0.7;
    EXPECT_EQ(text_of(number_text_double(a + b)), " .8");
    EXPECT_EQ(text_of(number_text_extended(platform::extended(12.3359375))), " 12.3359375");
    // The result line of the benchmark: literal, number with its sign position, one space.
    rt_string* line = string_new(0, false);
    string_assign(line, string_from_cstring("Result: "));
    // line is an operand and also the destination. That works because a permanent operand is only
    // read, and the joined result is a separate temporary that line takes over afterwards. The two
    // spaces in the result are the one of the literal and the sign position of the number.
    string_assign(
        line, string_concat(line, string_concat(number_text_double(12.3359375), string_from_cstring(" "))));
    EXPECT_EQ(text_of(line), "Result:  12.3359375 ");
    string_free(line);
    string_cleanup(1, 0);
}

TEST(strings, single_text_follows_every_worked_example_and_edge) {
    fresh();
    for (const auto& c : single_cases) {
        rt_string* r = number_text_single(c.value);
        EXPECT_EQ(text_of(r), c.text) << c.value;
        EXPECT_TRUE(listed_temporary(r));
    }
}

TEST(strings, integer_text_of_every_width_at_its_limits) {
    fresh();
    // The limits matter because the lowest value of a signed type has no positive counterpart in
    // that type, so turning the sign first would overflow. Unsigned results have the blank sign
    // position too, and uint8_t(300) is 300 - 256 = 44.
    const struct {
        rt_string* r;
        const char* text;
    } cases[] = {
        {number_text_int64(INT64_MIN), "-9223372036854775808"},
        {number_text_int64(INT64_MAX), " 9223372036854775807"},
        {number_text_int64(0), " 0"},
        {number_text_int64(-1), "-1"},
        {number_text_int32(INT32_MIN), "-2147483648"},
        {number_text_int32(INT32_MAX), " 2147483647"},
        {number_text_int32(0), " 0"},
        {number_text_int16(INT16_MIN), "-32768"},
        {number_text_int16(INT16_MAX), " 32767"},
        {number_text_int8(INT8_MIN), "-128"},
        {number_text_int8(INT8_MAX), " 127"},
        {number_text_int8(0), " 0"},
        {number_text_uint64(UINT64_MAX), " 18446744073709551615"},
        {number_text_uint64(0), " 0"},
        {number_text_uint32(UINT32_MAX), " 4294967295"},
        {number_text_uint16(UINT16_MAX), " 65535"},
        {number_text_uint8(UINT8_MAX), " 255"},
        {number_text_uint8(uint8_t(300)), " 44"},
        {number_text_uint8(0), " 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(c.r), c.text);
        EXPECT_TRUE(listed_temporary(c.r));
    }
}

TEST(strings, non_finite_values_give_the_library_text_within_capacity) {
    fresh();
    // Just the bounds are checked, since the wording for infinities and NaN comes from the
    // library: at most 32 bytes for a double, 16 for a single, and no digits that could pass for a
    // number.
    for (double x : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        rt_string* d = number_text_double(x);
        rt_string* f = number_text_single(float(x));
        EXPECT_GT(d->length, 0);
        EXPECT_LE(d->length, 32);
        EXPECT_LE(f->length, 16);
        EXPECT_EQ(text_of(d).find_first_of("0123456789"), std::string::npos);
    }
}

namespace {
// What the text must round to: the value at `digits` significant digits, or at one digit fewer when
// the last of them is a 9 that the double form rounds away.
struct rounding {
    double value;
    double unrounded_nine; // the value at all `digits` digits when the trailing 9 was dropped, else value
    int count;             // significant digits without trailing zeros; 0 for zero
    int exponent;
};

rounding round_to(double x, int digits, bool drop_trailing_nine) {
    char text[64];
    // The space flag reserves a sign position, so the digits sit at the same indexes for both
    // signs. The precision counts digits after the point, hence digits - 1.
    std::snprintf(text, sizeof text, "% .*E", digits - 1, x);
    const double full = std::strtod(text, nullptr);
    // Index 0 is the sign, 1 the first digit and 2 the point, so the last of the digits is at
    // digits + 1. For 0.7999999999999999 index 17 holds a 9, and printing again with one digit
    // fewer gives 8.00000000000000E-01.
    if (drop_trailing_nine && text[digits + 1] == '9')
        std::snprintf(text, sizeof text, "% .*E", digits - 2, x);
    rounding r{std::strtod(text, nullptr), full, 0, 0};
    std::string mantissa(text, std::strchr(text, 'E'));
    // With the point, the sign and the trailing zeros removed, the length is the number of
    // significant digits: 8.00000000000000 leaves 8 and a count of 1. For zero nothing is left,
    // which gives the count 0 that the caller tests.
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    mantissa.erase(0, 1); // the sign position
    while (!mantissa.empty() && mantissa.back() == '0')
        mantissa.pop_back();
    r.count = int(mantissa.size());
    r.exponent = std::atoi(std::strchr(text, 'E') + 1);
    return r;
}

// The shared properties of a floating text: capacity, sign position, round trip, trimmed fraction, form.
void check_float_text(const std::string& text, double x, int digits, int capacity, char letter, int above,
                      int below) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << x << std::defaultfloat << " -> '" << text << "'");
    ASSERT_LE(int(text.size()), capacity);
    ASSERT_GE(text.size(), 2u);
    const rounding expected = round_to(x, digits, letter == 'D');
    if (expected.count == 0) {
        EXPECT_EQ(text, " 0");
        return;
    }
    EXPECT_EQ(text[0], x < 0 ? '-' : ' ');
    // A value below 1 starts with the point and not with a zero, as in .5.
    EXPECT_NE(text[1], '0');
    std::string parsed = text;
    const size_t at = parsed.find(letter);
    const bool exponent_form = at != std::string::npos;
    // strtod does not know D as an exponent letter and would stop in front of it, so the copy gets
    // an E. The original text keeps its letter for the checks below.
    if (exponent_form) parsed[at] = 'E';
    // A whole number of 16 digits is printed in full even when its last digit is the dropped 9.
    const double back = std::strtod(parsed.c_str(), nullptr);
    EXPECT_TRUE(back == expected.value || (back == expected.unrounded_nine && !exponent_form))
        << back << " vs " << expected.value;
    const std::string mantissa = text.substr(0, exponent_form ? at : std::string::npos);
    // Trailing zeros are wrong only behind a point. A whole number such as 100 has none and needs
    // its zeros.
    if (mantissa.find('.') != std::string::npos) {
        EXPECT_NE(mantissa.back(), '0');
        EXPECT_NE(mantissa.back(), '.');
    }
    // The exponent less the digit count tells how many decimals plain form would need. For doubles
    // with below -17, 1e-16 gives -16 - 1 = -17 and stays plain; 1.5e-16 gives -16 - 2 = -18 and
    // must have an exponent.
    EXPECT_EQ(exponent_form, expected.exponent >= above || expected.exponent - expected.count < below);
    if (exponent_form) {
        // Skipping two characters passes the letter and the sign of the exponent. At least two
        // digits are written, as in E-07, and a third only from 100 on.
        const std::string exponent = text.substr(at + 2);
        EXPECT_EQ(exponent.size(), std::abs(expected.exponent) >= 100 ? 3u : 2u);
    }
}

// Mixes four sources because no single one reaches all edges. Raw bit patterns cover the whole
// range of exponents but hardly ever give short decimals; the decimal quotients and the halves
// supply those and the rounding cases.
double random_double(std::mt19937_64& rng) {
    switch (rng() % 4) {
    case 0: {
        double x;
        // Bit patterns for infinities and NaN are drawn again, since they have no digits to check.
        do {
            uint64_t bits = rng();
            std::memcpy(&x, &bits, sizeof x);
        } while (!std::isfinite(x));
        return x;
    }
    case 1:
        // The shift leaves 53 bits, which a double holds exactly, so scaling by 2^-100 to 2^19
        // changes only the exponent.
        return std::ldexp(double(int64_t(rng() >> 11)) * (rng() % 2 ? 1 : -1), int(rng() % 120) - 100);
    case 2:
        return double(int64_t(rng() % 2000001) - 1000000) / std::pow(10.0, double(rng() % 25));
    default:
        return (double(rng() % 1000000) + 0.5) * std::pow(10.0, double(int(rng() % 50) - 25));
    }
}
} // namespace

TEST(strings, random_doubles_and_singles_round_trip_in_the_house_style) {
    fresh();
    std::mt19937_64 rng(4242);
    for (int i = 0; i < 100000; ++i) {
        const double x = random_double(rng);
        check_float_text(text_of(number_text_double(x)), x, 16, 32, 'D', 16, -17);
        const float f = float(x);
        // A double beyond the range of a single turns into an infinity, which has no round trip
        // and is left out. The arguments are 7 digits, 16 bytes, the letter E, and the exponent
        // form from 7 up or below -8.
        if (std::isfinite(f)) check_float_text(text_of(number_text_single(f)), double(f), 7, 16, 'E', 7, -8);
        string_cleanup(1, 0);
        // One broken rule would fail for many values, so the loop ends at the first and keeps the
        // output readable.
        if (::testing::Test::HasFailure()) break;
    }
}

using reference::plain_float_text;

TEST(strings, the_fast_conversions_give_the_same_text_as_the_plain_printf_steps) {
    fresh();
    std::mt19937_64 rng(99);
    long compared = 0;
    for (int i = 0; i < 200000; ++i) {
        double x;
        switch (i % 4) {
        case 0:
        case 1:
            x = random_double(rng);
            break;
        case 2: // exact ties at the 16th digit: 16-digit integers plus one half
            // The sum stays below 3 * 2^50, which is less than 2^52, so the half is still exact.
            // These values have 16 digits before the point, so rounding to 16 digits has to decide
            // a true tie.
            x = double(int64_t(1) << 50) + double(rng() % (uint64_t(1) << 51)) + 0.5;
            break;
        default: // short binary fractions and ties at the 7th digit of a single
            x = std::ldexp(double(rng() % 100000000), -int(rng() % 40));
            break;
        }
        if (rng() % 2) x = -x;
        // The whole text is compared, not the value read back, so a difference in form or in the
        // last digit counts as a failure.
        ASSERT_EQ(text_of(number_text_double(x)), plain_float_text(x, false)) << std::hexfloat << x;
        const float f = float(x);
        if (std::isfinite(f)) {
            ASSERT_EQ(text_of(number_text_single(f)), plain_float_text(double(f), true))
                << std::hexfloat << f;
        }
        string_cleanup(1, 0);
        ++compared;
    }
    // The reference is held against the worked tables too. Without this, a mistake shared by both
    // conversions would pass the comparison above.
    for (const auto& c : double_cases)
        EXPECT_EQ(plain_float_text(c.value, false), c.text);
    for (const auto& c : single_cases)
        EXPECT_EQ(plain_float_text(double(c.value), true), c.text);
    EXPECT_EQ(compared, 200000);
}

// ---------------------------------------------------------------------------------------------------
// Steady state: a statement loop asks the system for no memory at all.

TEST(strings, typical_statements_make_no_system_allocation_after_warm_up) {
#if !ZANTREL_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocation hooks are off under sanitizers";
#endif
    fresh();
    static const char literal[] = "Draw 24,000,000 lines";
    // The title is permanent and made before the watermark is taken; it lives through all rounds,
    // while the accumulator is created and freed in each.
    rt_string* title = string_new(0, false);
    const int32_t watermark = string_watermark();
    auto statements = [&](int n) {
        int32_t keep = 0;
        for (int i = 0; i < n; ++i) {
            // The size is reduced by 1 to leave out the terminator. The literal is a read-only
            // temporary, so its bytes are copied into the title, which reaches its final length in
            // the first round.
            string_assign(title, string_from_bytes(literal, int32_t(sizeof literal - 1)));
            string_cleanup(watermark, 0);
            rt_string* accumulator = string_new(0, false);
            string_assign(accumulator, string_from_cstring("Result: "));
            string_assign(accumulator,
                          string_concat(accumulator, string_concat(number_text_double(12.3359375 + i),
                                                                   string_from_cstring(" "))));
            // The comparison is evaluated before cleanup and passes through it. The accumulator
            // has text, so each round adds 0, and the sum checked later shows that the comparisons
            // stayed right.
            keep += string_cleanup(watermark, string_equal(accumulator, permanent_empty_string()));
            // The joined number texts are a heap temporary, so the case change works in place and
            // the accumulator takes the bytes over: no step needs more than the storage in hand.
            string_assign(accumulator,
                          string_upper(string_concat(number_text_single(float(i)), number_text_int32(i))));
            string_free(accumulator);
            string_cleanup(watermark, 0);
        }
        return keep;
    };
    // The warm-up lets buffers and lists reach the size this workload needs. Only what happens
    // afterwards is measured, and there a single allocation in 20000 rounds makes the test fail.
    statements(1000);
    const long before = allocation_count.load();
    const int32_t keep = statements(20000);
    // The counter is read before the first assertion, because the test library may allocate memory
    // of its own.
    const long after = allocation_count.load();
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(string_watermark(), watermark);
    // The hook does see allocations: a std::string of this size needs one.
    std::string probe(100, 'x');
    EXPECT_GT(allocation_count.load(), after);
}

TEST(strings, the_start_up_texts_become_permanent_strings_that_follow_the_hand_over_check) {
    strings_reset();
    strings_init();
    const std::string marker = "(unique-tag:=/@*$+-)chain001.tmp";
    std::vector<char*> argv = {const_cast<char*>("prog"), const_cast<char*>("one two"),
                               const_cast<char*>(marker.c_str())};
    // The arguments have to be set before startup_strings_init(), which builds its strings from
    // them. The array holds pointers into marker and the literals, so marker must outlive their
    // use.
    set_program_arguments(3, argv.data());
    startup_strings_init();
    auto text = [](const rt_string* s) {
        return std::string(reinterpret_cast<const char*>(s->data), s->length);
    };
    ASSERT_NE(command_line_string(), nullptr);
    // The program name is left out and the arguments are joined with one space. The argument that
    // contains a space gets no quotes, so its borders can't be recovered from this text.
    EXPECT_EQ(text(command_line_string()), "one two " + marker);
    EXPECT_FALSE(command_line_string()->is_temporary);
    // The runtime string has its own copy of the bytes. It would otherwise depend on the storage
    // of the C++ text, which the hand-over check below can change.
    EXPECT_NE(static_cast<const void*>(command_line_string()->data),
              static_cast<const void*>(command_line().data()));
    // The check drops the last argument together with the space before it, and the permanent
    // string has to follow: after this call it reads one two, without being initialised again.
    chain_handover_check();
    EXPECT_EQ(text(command_line_string()), "one two");
    ASSERT_NE(start_directory_string(), nullptr);
    EXPECT_EQ(text(start_directory_string()), start_directory());
    EXPECT_EQ(text(current_directory_string()), current_directory());
}
