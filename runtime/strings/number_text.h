// The text form of numbers as printing shows it: a sign position, no leading "0" before a fraction, no
// trailing zeros, an exponent form only for very large or very small magnitudes. Results are temporaries.
#pragma once
#include "platform/precision.h"

#include <cstdint>

namespace zantrel {

struct rt_string;

rt_string* number_text_double(double x);
rt_string* number_text_single(float x);
// Rounds the value to double and formats that.
rt_string* number_text_extended(platform::extended x);
rt_string* number_text_int64(int64_t x);
rt_string* number_text_int32(int32_t x);
rt_string* number_text_int16(int16_t x);
rt_string* number_text_int8(int8_t x);
rt_string* number_text_uint64(uint64_t x);
rt_string* number_text_uint32(uint32_t x);
rt_string* number_text_uint16(uint16_t x);
rt_string* number_text_uint8(uint8_t x);

} // namespace zantrel
