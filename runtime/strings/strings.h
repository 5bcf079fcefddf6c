// The runtime's string descriptor and the operations on it: temporaries that live until the statement's
// cleanup, assignment that takes over a temporary's buffer, concatenation, comparison and the derived family.
#pragma once
#include <cstdint>

namespace zantrel {

// A text value. The bytes are not NUL-terminated; `data` points into the string heap, the low-memory
// string area, or memory the string system borrows (read-only) or does not own (fixed).
struct rt_string {
    uint8_t* data;
    int32_t length;
    uint8_t in_low_memory;     // the bytes lie in the low-memory string area
    uint8_t* low_record;       // the 4-byte record of a permanent low-memory string, else null
    int32_t low_record_offset; // offset of that record within the low-memory window
    int32_t area_index;        // slot in the list of its storage area
    uint8_t is_temporary;      // registered in the temporary list
    int32_t temp_index;        // slot in the temporary list; 0 = not listed
    uint8_t is_fixed;          // fixed length over storage the string system does not own
    uint8_t is_readonly;       // borrowed bytes: never written, moved or freed here
    void* file_field_link;     // binding to a file record buffer. Not on this system's paths: always null
};

// Ownership: an operation that receives a temporary consumes it (returns it or releases it); the
// comparisons consume nothing. A result may be the very descriptor passed in.

// New string in the string heap with `length` bytes of unspecified content.
rt_string* string_new(int32_t length, bool temporary);
// New string in the low-memory string area (start-up only).
rt_string* string_new_low(int32_t length, bool temporary);
// Temporary read-only string over caller bytes; nothing is copied, so the bytes must outlive the statement.
rt_string* string_from_bytes(const void* bytes, int32_t length);
// Temporary read-only string over a NUL-terminated text; null gives length 0.
rt_string* string_from_cstring(const char* text);
// Permanent fixed-length string over caller storage (never moved, never resized, never freed here).
rt_string* string_new_fixed(void* storage, int32_t length);
// Registers `s` as temporary and returns it.
rt_string* string_make_temporary(rt_string* s);
// `dest` takes a copy of `src`'s text (or takes over a temporary `src`'s buffer); returns `dest`.
rt_string* string_assign(rt_string* dest, rt_string* src);
// a's text followed by b's; returns an operand itself when the other is empty.
rt_string* string_concat(rt_string* a, rt_string* b);
// Releases the string (descriptor, list slots, and heap bytes when they are the last ones).
void string_free(rt_string* s);

// The current temporary-list count: take it once at entry and pass it to string_cleanup.
int32_t string_watermark();
// Releases every temporary created since `watermark`; returns `value` unchanged.
int32_t string_cleanup(int32_t watermark, int32_t value);

// -1 when both texts are equal, else 0. Never consumes its operands.
int32_t string_equal(const rt_string* a, const rt_string* b);
// -1 when the texts differ, else 0. Never consumes its operands.
int32_t string_not_equal(const rt_string* a, const rt_string* b);

// Derived strings: a temporary heap input is changed in place and returned; otherwise a new temporary is
// built and a temporary input released. An input whose result would equal it is returned unchanged.
rt_string* string_left(rt_string* s, int32_t n);
rt_string* string_right(rt_string* s, int32_t n);
rt_string* string_mid(rt_string* s, int32_t start, int32_t n, bool n_given);
rt_string* string_ltrim(rt_string* s);
rt_string* string_rtrim(rt_string* s);
rt_string* string_upper(rt_string* s);
rt_string* string_lower(rt_string* s);
// One-byte temporary; a code outside 0..255 raises error 5 and gives an empty temporary.
rt_string* string_chr(int32_t code);
// The byte at 1-based `position`; outside 1..length raises error 5 and gives 0. Consumes a temporary `s`.
int32_t string_char_code(rt_string* s, int32_t position);

// Start-up: sets up the low-memory string area inside the emulated low-memory array (already cleared by
// the caller) and creates the two permanent strings below.
void strings_init();
// The permanent empty string (a bare line end in printing); null before strings_init.
rt_string* permanent_empty_string();
// The permanent one-byte string holding a space; null before strings_init.
rt_string* permanent_space_string();

// Puts the whole string system back to its load state (lists, heap, descriptors); for tests only.
void strings_reset();

} // namespace zantrel
