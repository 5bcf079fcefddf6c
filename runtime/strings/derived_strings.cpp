// The derived-string family (left, right, mid, trims, case changes, chr) and the byte-code read:
// a temporary heap input is reworked in place, anything else is copied into a new temporary.
#include "core/errors.h"
#include "strings/string_state.h"

#include <cstring>

namespace zantrel {

namespace {
constexpr int32_t illegal_function_call = 5;

bool works_in_place(const rt_string* s) {
    return s->is_temporary && !s->is_fixed && !s->is_readonly && !s->in_low_memory;
}

// The `length` bytes of s from `offset`, consuming a temporary s.
rt_string* derive_slice(rt_string* s, int32_t offset, int32_t length) {
    if (works_in_place(s)) {
        s->data += offset;
        s->length = length;
        return s;
    }
    rt_string* r = string_new(length, true);
    // s is read only now: making r may have moved the heap.
    if (length > 0) std::memcpy(r->data, s->data + offset, size_t(length));
    if (s->is_temporary) string_free(s);
    return r;
}

// s with the bytes first..last shifted by delta, consuming a temporary s.
rt_string* derive_case(rt_string* s, uint8_t first, uint8_t last, int delta) {
    if (s->length == 0) return s;
    rt_string* r = s;
    if (!works_in_place(s)) {
        r = string_new(s->length, true);
        std::memcpy(r->data, s->data, size_t(s->length));
        if (s->is_temporary) string_free(s);
    }
    for (int32_t i = 0; i < r->length; ++i) {
        const uint8_t c = r->data[i];
        if (c >= first && c <= last) r->data[i] = uint8_t(c + delta);
    }
    return r;
}
} // namespace

rt_string* string_left(rt_string* s, int32_t n) {
    if (n < 0) n = 0;
    if (n >= s->length) return s;
    return derive_slice(s, 0, n);
}

rt_string* string_right(rt_string* s, int32_t n) {
    if (n < 0) n = 0;
    if (n >= s->length) return s;
    return derive_slice(s, s->length - n, n);
}

rt_string* string_mid(rt_string* s, int32_t start, int32_t n, bool n_given) {
    const int64_t length = s->length;
    int64_t first = start;
    int64_t count;
    if (n_given) {
        count = n;
        if (first < 1) {
            count -= 1 - first;
            first = 1;
        }
    } else {
        if (first < 1) first = 1;
        count = length - first + 1;
    }
    if (count < 1 || first > length) {
        first = 1;
        count = 0;
    } else if (count > length - first + 1) {
        count = length - first + 1;
    }
    if (count == length) return s; // the whole string (or empty from empty)
    return derive_slice(s, int32_t(first - 1), int32_t(count));
}

rt_string* string_ltrim(rt_string* s) {
    if (s->length == 0 || s->data[0] != ' ') return s;
    int32_t k = 0;
    while (k < s->length && s->data[k] == ' ')
        ++k;
    return derive_slice(s, k, s->length - k);
}

rt_string* string_rtrim(rt_string* s) {
    if (s->length == 0 || s->data[s->length - 1] != ' ') return s;
    int32_t n = s->length;
    while (n > 0 && s->data[n - 1] == ' ')
        --n;
    return derive_slice(s, 0, n);
}

rt_string* string_upper(rt_string* s) {
    return derive_case(s, 'a', 'z', 'A' - 'a');
}
rt_string* string_lower(rt_string* s) {
    return derive_case(s, 'A', 'Z', 'a' - 'A');
}

rt_string* string_chr(int32_t code) {
    if (code < 0 || code > 255) {
        raise_error(illegal_function_call);
        return string_new(0, true);
    }
    rt_string* r = string_new(1, true);
    r->data[0] = uint8_t(code);
    return r;
}

int32_t string_char_code(rt_string* s, int32_t position) {
    int32_t code = 0;
    if (position < 1 || position > s->length)
        raise_error(illegal_function_call);
    else
        code = s->data[position - 1];
    if (s->is_temporary) string_free(s);
    return code;
}

} // namespace zantrel
