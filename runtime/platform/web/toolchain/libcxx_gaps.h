// What the C++ library of Debian's Emscripten (libc++ 14) lacks of C++20 and the runtime uses, made good
// for the web build only (cmake/web.cmake includes this before every source): std::bit_cast, on the
// compiler's built-in; std::atomic_ref, on the compiler's own atomic built-ins; and the floating-point
// std::to_chars with a format and a precision, on the C library's printf conversions, which give the same
// correctly rounded digits. Each part stands only while the library's own feature macro says it is
// missing, so a newer library's own takes over.
#pragma once
#ifdef __cplusplus
#include <version>

#include <atomic>
#include <bit>
#include <charconv>
#include <cstdio>
#include <system_error>

#if !defined(__cpp_lib_atomic_ref)
namespace std {
template <class T> class atomic_ref {
  public:
    explicit atomic_ref(T& object) noexcept : p_(&object) {}
    atomic_ref(const atomic_ref&) noexcept = default;
    atomic_ref& operator=(const atomic_ref&) = delete;

    T load(memory_order order = memory_order_seq_cst) const noexcept { return __atomic_load_n(p_, int(order)); }
    void store(T value, memory_order order = memory_order_seq_cst) const noexcept {
        __atomic_store_n(p_, value, int(order));
    }
    T exchange(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_exchange_n(p_, value, int(order));
    }
    bool compare_exchange_strong(T& expected, T desired, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_compare_exchange_n(p_, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    }
    T fetch_add(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_fetch_add(p_, value, int(order));
    }
    T fetch_sub(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_fetch_sub(p_, value, int(order));
    }
    T fetch_or(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_fetch_or(p_, value, int(order));
    }
    T fetch_and(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_fetch_and(p_, value, int(order));
    }
    operator T() const noexcept { return load(); }

  private:
    T* p_;
};
} // namespace std
#endif

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From> constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif

#if !defined(__cpp_lib_to_chars)
namespace std {
namespace zantrel_web_detail {
inline to_chars_result printf_chars(char* first, char* last, double value, chars_format format, int precision) {
    const char* conversion = format == chars_format::scientific ? "%.*e"
                             : format == chars_format::fixed    ? "%.*f"
                                                                : "%.*g";
    char text[400];
    const int length = std::snprintf(text, sizeof text, conversion, precision, value);
    if (length < 0 || length >= int(sizeof text) || length > last - first) return {last, errc::value_too_large};
    for (int i = 0; i < length; ++i)
        first[i] = text[i];
    return {first + length, errc{}};
}
} // namespace zantrel_web_detail
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision) {
    return zantrel_web_detail::printf_chars(first, last, value, format, precision);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format format, int precision) {
    return zantrel_web_detail::printf_chars(first, last, double(value), format, precision);
}
} // namespace std
#endif
#endif
