// The text of a floating number built the plain way, step by step with printf's conversions: the
// reference the unit tests and the fuzz target hold the runtime's faster conversions to.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zantrel::reference {

// x as a double (16 digits, 'D' exponent) or, when single, as a single (7 digits, 'E' exponent).
inline std::string plain_float_text(double x, bool single) {
    const int digits = single ? 7 : 16;
    const int sign = single ? 10 : 19;
    auto widen = [](char* t, int n) {
        if (t[n - 3] == '+' || t[n - 3] == '-') {
            std::memmove(t + n - 1, t + n - 2, 3);
            t[n - 2] = '0';
            return n + 1;
        }
        return n;
    };
    char sci[64];
    int n = widen(sci, std::snprintf(sci, sizeof sci, single ? "% .6E" : "% .15E", x));
    if (!single && sci[17] == '9') {
        n = widen(sci, std::snprintf(sci, sizeof sci, "% .14E", x));
        std::memmove(sci + 18, sci + 17, size_t(n - 17 + 1));
        sci[17] = '0';
    }
    int count = digits;
    for (int p = digits + 1; p >= 1; --p) {
        if (sci[p] == '0')
            --count;
        else if (sci[p] != '.')
            break;
    }
    if (count == 0) return " 0";
    int e = std::atoi(sci + sign + 1);
    if (sci[sign] == '-') e = -e;
    if (single ? (e >= 7 || e - count < -8) : (e >= 16 || e - count < -17)) {
        std::string t(sci, size_t(count == 1 ? 2 : count + 2));
        t += single ? 'E' : 'D';
        t += sci[sign];
        t.append(sci + (std::abs(e) >= 100 ? sign + 1 : sign + 2), sci + sign + 4);
        return t;
    }
    const int decimals = std::max(0, count - e - 1);
    char format[16];
    std::snprintf(format, sizeof format, single ? "%% .%df" : "%% .%02df", decimals);
    char fixed[400];
    std::snprintf(fixed, sizeof fixed, format, x);
    std::string t = fixed;
    if (t[1] == '0') t.erase(1, 1);
    return t;
}

} // namespace zantrel::reference
