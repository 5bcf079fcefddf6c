// Number text: builds the printed form of doubles and singles from the library's exponent conversion
// (16 or 7 significant digits, trailing zeros dropped) and of every integer width. The conversions are
// std::to_chars with a precision, which the C++ standard defines to give printf's digits, at a fraction of
// the cost.
#include "strings/number_text.h"

#include "strings/strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zantrel {

namespace {

// The precision-specific parts of the floating forms.
struct float_form {
    int capacity;
    int digits;         // significant digits of the scientific text
    int exponent_sign;  // position of the exponent sign (the letter is just before it)
    int exponent_above; // exponent form when e >= this
    int exponent_below; // ... or when e - count < this
    char exponent_letter;
};

constexpr float_form double_form{32, 16, 19, 16, -17, 'D'};
constexpr float_form single_form{16, 7, 10, 7, -8, 'E'};

// The exponent conversion with a space flag: sign position, one digit, ".", `fraction` digits, "E", the
// exponent sign and three exponent digits. Returns the length.
int scientific_text(char* out, double x, int fraction) {
    out[0] = std::signbit(x) ? '-' : ' ';
    const auto converted =
        std::to_chars(out + 1, out + 40, std::fabs(x), std::chars_format::scientific, fraction);
    int length = int(converted.ptr - out);
    const int letter = fraction + 3;
    out[letter] = 'E';
    if (length - letter - 2 == 2) {
        out[length] = out[length - 1];
        out[length - 1] = out[length - 2];
        out[length - 2] = '0';
        ++length;
    }
    out[length] = '\0';
    return length;
}

// Copies text into a new temporary string of the given capacity.
rt_string* text_result(int capacity, const char* text, int length) {
    rt_string* r = string_new(capacity, true);
    if (length > capacity) length = capacity;
    std::memcpy(r->data, text, size_t(length));
    r->length = length;
    return r;
}

// Turns a scientific text (exponent normalised, letter replaced) into the printed form of x.
rt_string* finish_float_text(const float_form& form, const char* sci, double x) {
    rt_string* r = string_new(form.capacity, true);
    char* out = reinterpret_cast<char*>(r->data);

    int count = form.digits;
    for (int p = form.digits + 1; p >= 1; --p) {
        if (sci[p] == '0')
            --count;
        else if (sci[p] != '.')
            break;
    }
    if (count == 0) {
        out[0] = ' ';
        out[1] = '0';
        r->length = 2;
        return r;
    }

    const int sign = form.exponent_sign;
    int e = (sci[sign + 1] - '0') * 100 + (sci[sign + 2] - '0') * 10 + (sci[sign + 3] - '0');
    if (sci[sign] == '-') e = -e;

    if (e >= form.exponent_above || e - count < form.exponent_below) {
        int length = count == 1 ? 2 : count + 2;
        std::memcpy(out, sci, size_t(length));
        out[length++] = form.exponent_letter;
        out[length++] = sci[sign];
        for (int p = (e >= 100 || e <= -100) ? sign + 1 : sign + 2; p <= sign + 3; ++p)
            out[length++] = sci[p];
        r->length = length;
        return r;
    }

    int decimals = count - e - 1;
    if (decimals < 0) decimals = 0;
    // The fixed-point conversion with a space flag and that many decimals.
    char fixed[48];
    fixed[0] = std::signbit(x) ? '-' : ' ';
    int length = int(
        std::to_chars(fixed + 1, fixed + sizeof fixed, std::fabs(x), std::chars_format::fixed, decimals).ptr -
        fixed);
    const char* text = fixed;
    if (length > 2 && fixed[1] == '0') {
        // A fraction shows no "0" before its point: " 0.05" -> " .05".
        fixed[1] = fixed[0];
        ++text;
        --length;
    }
    if (length > form.capacity) length = form.capacity;
    std::memcpy(out, text, size_t(length));
    r->length = length;
    return r;
}

// An integer's text: the sign position, then the decimal digits.
rt_string* integer_text(int capacity, bool negative, uint64_t magnitude) {
    char digits[24];
    int p = sizeof digits;
    do {
        digits[--p] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    digits[--p] = negative ? '-' : ' ';
    return text_result(capacity, digits + p, int(sizeof digits) - p);
}

rt_string* signed_text(int capacity, int64_t x) {
    return integer_text(capacity, x < 0, x < 0 ? 0 - uint64_t(x) : uint64_t(x));
}

} // namespace

rt_string* number_text_double(double x) {
    char sci[48];
    if (!std::isfinite(x))
        return text_result(double_form.capacity, sci, std::snprintf(sci, sizeof sci, "% .15E", x));
    int length = scientific_text(sci, x, 15);
    if (sci[17] == '9') {
        // A tail of nines is a binary artefact: round to 15 digits and pad back to 16.
        length = scientific_text(sci, x, 14);
        std::memmove(sci + 18, sci + 17, size_t(length - 17 + 1));
        sci[17] = '0';
    }
    sci[18] = 'D';
    return finish_float_text(double_form, sci, x);
}

rt_string* number_text_single(float x) {
    char sci[48];
    const double wide = x;
    if (!std::isfinite(wide))
        return text_result(single_form.capacity, sci, std::snprintf(sci, sizeof sci, "% .6E", wide));
    scientific_text(sci, wide, 6);
    return finish_float_text(single_form, sci, wide);
}

rt_string* number_text_extended(platform::extended x) {
    return number_text_double(double(x));
}

rt_string* number_text_int64(int64_t x) {
    return signed_text(20, x);
}
rt_string* number_text_int32(int32_t x) {
    return signed_text(11, x);
}
rt_string* number_text_int16(int16_t x) {
    return signed_text(6, x);
}
rt_string* number_text_int8(int8_t x) {
    return signed_text(4, x);
}
rt_string* number_text_uint64(uint64_t x) {
    return integer_text(21, false, x);
}
rt_string* number_text_uint32(uint32_t x) {
    return integer_text(11, false, x);
}
rt_string* number_text_uint16(uint16_t x) {
    return integer_text(6, false, x);
}
rt_string* number_text_uint8(uint8_t x) {
    return integer_text(4, false, x);
}

} // namespace zantrel
