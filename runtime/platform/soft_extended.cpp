// The x87 extended format in software. Every operation unpacks its operands to sign, significand and
// exponent, forms the exact result (or one with a sticky lowest bit standing for an inexact tail far
// below the rounding point) and rounds it once to the target format, nearest with ties to even, with
// gradual underflow and overflow to infinity as the unit does with its exceptions masked. NaNs follow the
// x87's rules: an operation on NaNs gives one of them back, quieted; an invalid operation gives the
// negative quiet NaN the unit calls the real indefinite.
#include "platform/soft_extended.h"

#include <bit>
#include <cstring>
#include <utility>

namespace zantrel::platform {

namespace {

using u128 = unsigned __int128;

constexpr int extended_bias = 16383;
constexpr uint16_t exponent_mask = 0x7FFF;
constexpr uint16_t sign_bit = 0x8000;
constexpr uint64_t integer_bit = uint64_t(1) << 63;
constexpr uint64_t quiet_bit = uint64_t(1) << 62;

// A binary format: its bits of precision and the range of the exponent of a normal number's leading bit.
struct binary_format {
    int precision;
    int min_exponent;
    int max_exponent;
};
constexpr binary_format extended_format{64, -16382, 16383};
constexpr binary_format double_format{53, -1022, 1023};
constexpr binary_format single_format{24, -126, 127};

enum class kind { zero, finite, infinity, nan };

// A value as its sign, its kind and, when finite, significand × 2^exponent.
struct unpacked {
    bool negative;
    kind k;
    uint64_t significand;
    int exponent;
};

unpacked unpack(soft_extended x) {
    const bool negative = (x.sign_exponent & sign_bit) != 0;
    const int biased = x.sign_exponent & exponent_mask;
    if (biased == exponent_mask)
        return {negative, (x.significand << 1) == 0 ? kind::infinity : kind::nan, x.significand, 0};
    if (x.significand == 0) return {negative, kind::zero, 0, 0};
    // A denormal has the scale of the smallest normal, without the integer bit.
    return {negative, kind::finite, x.significand, (biased == 0 ? 1 : biased) - extended_bias - 63};
}

// Shifts the significand up to its top bit, for the operations that line significands up.
unpacked normalized(unpacked v) {
    const int s = std::countl_zero(v.significand);
    v.significand <<= s;
    v.exponent -= s;
    return v;
}

int bit_length(u128 v) {
    const uint64_t high = uint64_t(v >> 64);
    return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(uint64_t(v));
}

soft_extended zero(bool negative) {
    return soft_from_bits(0, negative ? sign_bit : 0);
}
soft_extended infinity(bool negative) {
    return soft_from_bits(integer_bit, uint16_t((negative ? sign_bit : 0) | exponent_mask));
}
// The real indefinite, what the x87 gives for an invalid operation.
soft_extended default_nan() {
    return soft_from_bits(integer_bit | quiet_bit, sign_bit | exponent_mask);
}
// An operation with a NaN operand gives it back quieted. Of two NaNs: the quiet one, else the one with the
// larger significand, else the positive one.
soft_extended propagated_nan(soft_extended a, kind ka, soft_extended b, kind kb) {
    soft_extended pick = ka == kind::nan ? a : b;
    if (ka == kind::nan && kb == kind::nan) {
        const bool quiet_a = (a.significand & quiet_bit) != 0, quiet_b = (b.significand & quiet_bit) != 0;
        if (quiet_a != quiet_b)
            pick = quiet_a ? a : b;
        else if (b.significand > a.significand ||
                 (b.significand == a.significand && (b.sign_exponent & sign_bit) == 0))
            pick = b;
    }
    pick.significand |= quiet_bit;
    return pick;
}

// A finite value rounded to a format's grid: significand × 2^lsb with significand < 2^precision; a
// significand of 0 when it rounds to zero.
struct rounded {
    uint64_t significand;
    int lsb;
};

// Rounds significand × 2^exponent (not zero; its lowest bit may stand for a tail far below the rounding
// point) to nearest, ties to even, at the format's precision, or at the grid of its smallest normal below it.
rounded round_to(const binary_format& f, u128 significand, int exponent) {
    const int lead = exponent + bit_length(significand) - 1;
    int lsb = (lead > f.min_exponent ? lead : f.min_exponent) - f.precision + 1;
    const int shift = lsb - exponent;
    u128 r;
    if (shift <= 0) {
        r = significand << -shift;
    } else if (shift > 128) {
        r = 0; // below half of the grid's step
    } else {
        const u128 rest = shift == 128 ? significand : significand & ((u128(1) << shift) - 1);
        const u128 half = u128(1) << (shift - 1);
        r = shift == 128 ? 0 : significand >> shift;
        if (rest > half || (rest == half && (r & 1) != 0)) ++r;
    }
    if ((r >> f.precision) != 0) { // rounded up to the next power of two
        r >>= 1;
        ++lsb;
    }
    return {uint64_t(r), lsb};
}

// The exponent of the leading bit of a rounded value.
int lead_of(const rounded& r) {
    return r.lsb + 63 - std::countl_zero(r.significand);
}

soft_extended pack_extended(bool negative, u128 significand, int exponent) {
    const uint16_t sign = negative ? sign_bit : 0;
    const rounded r = round_to(extended_format, significand, exponent);
    if (r.significand == 0) return zero(negative);
    const int lead = lead_of(r);
    if (lead > extended_format.max_exponent) return infinity(negative);
    if (lead < extended_format.min_exponent) return soft_from_bits(r.significand, sign); // denormal
    return soft_from_bits(r.significand, uint16_t(sign | (lead + extended_bias)));
}

// A rounded value's bits in an IEEE interchange format of `width` bits, of which `fraction_bits` fraction.
uint64_t pack_ieee(const binary_format& f, int fraction_bits, int width, bool negative, uint64_t significand,
                   int exponent) {
    const uint64_t sign = negative ? uint64_t(1) << (width - 1) : 0;
    const int bias = f.max_exponent;
    const rounded r = round_to(f, significand, exponent);
    if (r.significand == 0) return sign;
    const int lead = lead_of(r);
    if (lead > f.max_exponent) return sign | uint64_t(2 * bias + 1) << fraction_bits; // infinity
    if (lead < f.min_exponent) return sign | r.significand;                          // subnormal
    const uint64_t fraction = r.significand & ((uint64_t(1) << fraction_bits) - 1);
    return sign | uint64_t(lead + bias) << fraction_bits | fraction;
}

// An IEEE interchange value, widened exactly as the x87 loads it; a signalling NaN comes out quiet.
soft_extended from_ieee(uint64_t bits, int fraction_bits, int width) {
    const bool negative = (bits >> (width - 1)) != 0;
    const int exponent_bits = width - 1 - fraction_bits;
    const int all_ones = (1 << exponent_bits) - 1;
    const int bias = all_ones >> 1;
    const int biased = int(bits >> fraction_bits) & all_ones;
    const uint64_t fraction = bits & ((uint64_t(1) << fraction_bits) - 1);
    if (biased == all_ones) {
        if (fraction == 0) return infinity(negative);
        return soft_from_bits(integer_bit | quiet_bit | fraction << (63 - fraction_bits),
                              uint16_t((negative ? sign_bit : 0) | exponent_mask));
    }
    if (biased == 0) {
        if (fraction == 0) return zero(negative);
        return pack_extended(negative, fraction, 1 - bias - fraction_bits);
    }
    return pack_extended(negative, fraction | uint64_t(1) << fraction_bits, biased - bias - fraction_bits);
}

// A NaN stored to a narrower format: the top of its payload, quiet.
uint64_t narrowed_nan(bool negative, uint64_t significand, int fraction_bits, int width) {
    const uint64_t sign = negative ? uint64_t(1) << (width - 1) : 0;
    const uint64_t exponent = ((uint64_t(1) << (width - 1 - fraction_bits)) - 1) << fraction_bits;
    const uint64_t fraction = (significand << 1) >> (64 - fraction_bits);
    return sign | exponent | fraction | uint64_t(1) << (fraction_bits - 1);
}

// a + b, or a − b: the subtrahend's sign is turned only once NaNs are out of the way, since the x87 gives
// a NaN operand back with its own sign.
soft_extended add_signed(soft_extended a, soft_extended b, bool subtract) {
    unpacked x = unpack(a), y = unpack(b);
    if (x.k == kind::nan || y.k == kind::nan) return propagated_nan(a, x.k, b, y.k);
    if (subtract) {
        y.negative = !y.negative;
        b.sign_exponent ^= sign_bit;
    }
    if (x.k == kind::infinity || y.k == kind::infinity) {
        if (x.k == y.k && x.negative != y.negative) return default_nan();
        return infinity(x.k == kind::infinity ? x.negative : y.negative);
    }
    if (x.k == kind::zero && y.k == kind::zero) return zero(x.negative && y.negative);
    if (x.k == kind::zero) return b;
    if (y.k == kind::zero) return a;
    x = normalized(x);
    y = normalized(y);
    if (x.exponent < y.exponent) std::swap(x, y);
    // Both significands a bit below the top of 128 bits, so that the sum cannot carry out; the smaller
    // one moved down to the larger one's scale, what falls off kept as a sticky bit.
    const int d = x.exponent - y.exponent;
    const u128 big = u128(x.significand) << 63;
    u128 small = u128(y.significand) << 63;
    if (d >= 127) {
        small = 1;
    } else if (d > 0) {
        const bool lost = (small & ((u128(1) << d) - 1)) != 0;
        small = (small >> d) | u128(lost);
    }
    const int exponent = x.exponent - 63;
    if (x.negative == y.negative) return pack_extended(x.negative, big + small, exponent);
    if (big == small) return zero(false); // an exact zero is positive when rounding to nearest
    if (big > small) return pack_extended(x.negative, big - small, exponent);
    return pack_extended(y.negative, small - big, exponent);
}

} // namespace

soft_extended soft_from_double(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return from_ieee(bits, 52, 64);
}

soft_extended soft_from_float(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return from_ieee(bits, 23, 32);
}

soft_extended soft_from_int64(int64_t x) {
    if (x == 0) return zero(false);
    const uint64_t magnitude = x < 0 ? 0 - uint64_t(x) : uint64_t(x);
    return pack_extended(x < 0, magnitude, 0);
}

soft_extended soft_from_uint64(uint64_t x) {
    if (x == 0) return zero(false);
    return pack_extended(false, x, 0);
}

soft_extended soft_add(soft_extended a, soft_extended b) {
    return add_signed(a, b, false);
}

soft_extended soft_subtract(soft_extended a, soft_extended b) {
    return add_signed(a, b, true);
}

soft_extended soft_multiply(soft_extended a, soft_extended b) {
    const unpacked x = unpack(a), y = unpack(b);
    if (x.k == kind::nan || y.k == kind::nan) return propagated_nan(a, x.k, b, y.k);
    if ((x.k == kind::infinity && y.k == kind::zero) || (x.k == kind::zero && y.k == kind::infinity))
        return default_nan();
    const bool negative = x.negative != y.negative;
    if (x.k == kind::infinity || y.k == kind::infinity) return infinity(negative);
    if (x.k == kind::zero || y.k == kind::zero) return zero(negative);
    return pack_extended(negative, u128(x.significand) * y.significand, x.exponent + y.exponent);
}

soft_extended soft_divide(soft_extended a, soft_extended b) {
    unpacked x = unpack(a), y = unpack(b);
    if (x.k == kind::nan || y.k == kind::nan) return propagated_nan(a, x.k, b, y.k);
    if (x.k == y.k && (x.k == kind::infinity || x.k == kind::zero)) return default_nan();
    const bool negative = x.negative != y.negative;
    if (x.k == kind::infinity || y.k == kind::zero) return infinity(negative);
    if (x.k == kind::zero || y.k == kind::infinity) return zero(negative);
    x = normalized(x);
    y = normalized(y);
    // Long division of the two 64-bit significands to 66 or 67 quotient bits, at least two beyond the
    // precision, and a sticky bit for a remainder.
    const uint64_t d = y.significand;
    const uint64_t whole = x.significand >= d ? 1 : 0;
    const u128 first = u128(x.significand - (whole != 0 ? d : 0)) << 64;
    const u128 high = first / d;
    const u128 more = (first % d) << 2;
    const u128 low = more / d;
    const bool inexact = more % d != 0;
    const u128 quotient = ((u128(whole) << 64 | high) << 2 | low) << 1 | u128(inexact);
    return pack_extended(negative, quotient, x.exponent - y.exponent - 67);
}

std::partial_ordering soft_compare(soft_extended a, soft_extended b) {
    const unpacked x = unpack(a), y = unpack(b);
    if (x.k == kind::nan || y.k == kind::nan) return std::partial_ordering::unordered;
    if (x.k == kind::zero && y.k == kind::zero) return std::partial_ordering::equivalent;
    if (x.negative != y.negative) return x.negative ? std::partial_ordering::less : std::partial_ordering::greater;
    // The same sign: the encodings order the magnitudes, denormals below normals below infinity.
    const u128 ma = u128(a.sign_exponent & exponent_mask) << 64 | a.significand;
    const u128 mb = u128(b.sign_exponent & exponent_mask) << 64 | b.significand;
    if (ma == mb) return std::partial_ordering::equivalent;
    return (ma < mb) != x.negative ? std::partial_ordering::less : std::partial_ordering::greater;
}

double soft_to_double(soft_extended x) {
    const unpacked v = unpack(x);
    uint64_t bits;
    switch (v.k) {
    case kind::zero:
        bits = v.negative ? uint64_t(1) << 63 : 0;
        break;
    case kind::infinity:
        bits = (v.negative ? uint64_t(1) << 63 : 0) | uint64_t(0x7FF) << 52;
        break;
    case kind::nan:
        bits = narrowed_nan(v.negative, v.significand, 52, 64);
        break;
    default:
        bits = pack_ieee(double_format, 52, 64, v.negative, v.significand, v.exponent);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float soft_to_float(soft_extended x) {
    const unpacked v = unpack(x);
    uint32_t bits;
    switch (v.k) {
    case kind::zero:
        bits = v.negative ? uint32_t(1) << 31 : 0;
        break;
    case kind::infinity:
        bits = (v.negative ? uint32_t(1) << 31 : 0) | uint32_t(0xFF) << 23;
        break;
    case kind::nan:
        bits = uint32_t(narrowed_nan(v.negative, v.significand, 23, 32));
        break;
    default:
        bits = uint32_t(pack_ieee(single_format, 23, 32, v.negative, v.significand, v.exponent));
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int64_t soft_nearest_int64(soft_extended x) {
    constexpr int64_t indefinite = INT64_MIN;
    const unpacked v = unpack(x);
    if (v.k == kind::nan || v.k == kind::infinity) return indefinite;
    if (v.k == kind::zero) return 0;
    u128 magnitude;
    if (v.exponent >= 0) {
        if (v.exponent >= 64) return indefinite;
        magnitude = u128(v.significand) << v.exponent;
    } else if (v.exponent < -64) {
        magnitude = 0; // below one half
    } else {
        const int shift = -v.exponent;
        const u128 rest = u128(v.significand) & ((u128(1) << shift) - 1);
        const u128 half = u128(1) << (shift - 1);
        magnitude = u128(v.significand) >> shift;
        if (rest > half || (rest == half && (magnitude & 1) != 0)) ++magnitude;
    }
    const u128 two_to_63 = u128(1) << 63;
    if (v.negative) return magnitude <= two_to_63 ? int64_t(0 - uint64_t(magnitude)) : indefinite;
    return magnitude < two_to_63 ? int64_t(magnitude) : indefinite;
}

} // namespace zantrel::platform
