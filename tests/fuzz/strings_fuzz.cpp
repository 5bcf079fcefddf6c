// Fuzz target for the runtime strings and number text: the input is read as a program of string
// statements (literals, assignment, concatenation, the derived family, comparisons, number text, frees,
// nested watermarks and their cleanup) that is mirrored on std::string and checked after every step.
// Now and then a string near the 32-bit length limit, or a concatenation beyond it, which must end in
// the heap's critical "Out of memory" before anything is written (the box is caught, not shown).
#include "core/flags.h"
#include "core/low_memory.h"
#include "platform/message_box.h"
#include "strings/number_text.h"
#include "strings/string_state.h"
#include "strings/strings.h"
#include "support/number_text_reference.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mman.h>

using namespace zantrel;

namespace {

// Bounds that keep a run clear of the critical "Out of memory" errors, which end the process by design.
constexpr size_t max_steps = 1500;
constexpr size_t max_text = 1 << 16;    // longest string the program builds
constexpr size_t max_low_bytes = 30000; // live bytes in the 64 KB low-memory window
constexpr int max_low_permanents = 100; // their records are never given back
constexpr size_t max_fixed = 8;         // fixed-length variables per run
constexpr size_t max_vars = 32;

// A critical error's box: the process would end here, so the fuzz target unwinds to the statement that
// caused it instead, with the caption, and checks that nothing was changed before it.
struct critical_box : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The largest string, read-only and never written: 2^31 - 1 zero bytes of address space that cost no
// memory unless read. A correct runtime never reads them (it refuses before copying).
const uint8_t* untouched_bytes() {
    static const uint8_t* bytes = [] {
        void* p =
            mmap(nullptr, size_t(INT32_MAX), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) std::abort();
        return static_cast<const uint8_t*>(p);
    }();
    return bytes;
}

// Stops the run with the step and what went wrong; libFuzzer keeps the input as the reproducer.
[[noreturn]] void fail(const char* what, size_t step, const std::string& detail = "") {
    std::fprintf(stderr, "strings_fuzz: %s at step %zu %s\n", what, step, detail.c_str());
    std::abort();
}

std::string text_of(const rt_string* s) {
    return std::string(reinterpret_cast<const char*>(s->data), size_t(s->length));
}

std::string quoted(const std::string& t) {
    std::string out = "\"";
    for (unsigned char c : t) {
        if (c >= 32 && c < 127) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

bool listed_temporary(const rt_string* s) {
    const auto& t = temp_string_list;
    return s->is_temporary && s->temp_index > 0 && s->temp_index < t.count && t.slots[s->temp_index] == s;
}

// One string the program holds, with the text it must have. `slot` is the temporary-list slot of a
// temporary, fixed from the moment it was made.
struct held {
    rt_string* s;
    std::string text;
    int32_t slot;
};

// ---------------------------------------------------------------------------------------------------
// Reference texts of numbers, built the plain way with printf's conversions.
using reference::plain_float_text;

std::string plain_integer_text(bool negative, uint64_t magnitude) {
    return (negative ? "-" : " ") + std::to_string(magnitude);
}

std::string plain_signed_text(int64_t x) {
    return plain_integer_text(x < 0, x < 0 ? 0 - uint64_t(x) : uint64_t(x));
}

// ---------------------------------------------------------------------------------------------------

class program {
  public:
    program(const uint8_t* data, size_t size) : in_(data, size) {
        permanents_ = {{permanent_empty_string(), "", 0}, {permanent_space_string(), " ", 0}};
    }

    void run() {
        while (in_.remaining_bytes() > 0 && step_ < max_steps) {
            ++step_;
            const int op = in_.ConsumeIntegralInRange<int>(0, 28);
            if (trace_) std::fprintf(stderr, "step %zu: statement %d\n", step_, op);
            statement(op);
            check();
        }
        finish();
    }

  private:
    // ----- the statements -----

    void statement(int op) {
        switch (op) {
        case 0:
            return make_heap(true);
        case 1:
            return make_heap(false);
        case 2:
            return make_low(true);
        case 3:
            return make_low(false);
        case 4:
            return make_literal();
        case 5:
            return make_fixed();
        case 6:
        case 7:
            return assign();
        case 8:
        case 9:
            return concat();
        case 10:
            return derived_slice();
        case 11:
            return derived_trim_or_case();
        case 12:
            return chr();
        case 13:
            return char_code();
        case 14:
            return compare();
        case 15:
        case 16:
            return number();
        case 17:
            return free_one();
        case 18:
            return mark();
        case 19:
            return cleanup();
        case 20:
            return make_temporary();
        case 21:
            return assign_to_temporary();
        case 22:
            return self_operations();
        case 23:
            return statement_of_the_main_module();
        case 24:
            return grow_by_steps();
        case 25:
            return burst();
        case 26:
            return low_churn();
        case 27:
            return big_variable();
        default:
            return near_the_length_limit();
        }
    }

    std::string bytes(size_t most) {
        const size_t n = in_.ConsumeIntegralInRange<size_t>(0, most);
        return in_.ConsumeBytesAsString(n);
    }

    // A length that is usually short but now and then crosses the 32-byte slack or a few hundred bytes.
    size_t some_length() {
        switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return in_.ConsumeIntegralInRange<size_t>(30, 70);
        case 1:
            return in_.ConsumeIntegralInRange<size_t>(0, 2000);
        default:
            return in_.ConsumeIntegralInRange<size_t>(0, 12);
        }
    }

    // Text for a new string: bytes of the input, padded with a pattern when the input runs short.
    std::string some_text(size_t length) {
        std::string t = in_.ConsumeBytesAsString(std::min<size_t>(length, 24));
        static const char pattern[] = "  ab YZ\tz{`@[  ";
        while (t.size() < length)
            t += pattern[t.size() % (sizeof pattern - 1)];
        return t;
    }

    rt_string* fill(rt_string* s, const std::string& text) {
        if (size_t(s->length) != text.size()) fail("string_new gave the wrong length", step_);
        if (!text.empty()) std::memcpy(s->data, text.data(), text.size());
        return s;
    }

    void add_temporary(rt_string* s, const std::string& text, const char* op) {
        if (!listed_temporary(s)) fail("a new temporary is not listed", step_, op);
        temps_.push_back({s, text, s->temp_index});
    }

    void make_heap(bool temporary) {
        if (!temporary && vars_.size() >= max_vars) return;
        const std::string text = some_text(some_length());
        rt_string* s = fill(string_new(int32_t(text.size()), temporary), text);
        if (s->in_low_memory || s->is_fixed || s->is_readonly) fail("string_new made the wrong kind", step_);
        if (temporary)
            add_temporary(s, text, "string_new");
        else
            vars_.push_back({s, text, 0});
    }

    void make_low(bool temporary) {
        if (!temporary && (vars_.size() >= max_vars || low_permanents_ >= max_low_permanents)) return;
        const std::string text = some_text(in_.ConsumeIntegralInRange<size_t>(0, 80));
        if (low_bytes() + text.size() > max_low_bytes) return;
        rt_string* s = fill(string_new_low(int32_t(text.size()), temporary), text);
        if (!s->in_low_memory) fail("string_new_low made a heap string", step_);
        if (temporary) {
            add_temporary(s, text, "string_new_low");
        } else {
            ++low_permanents_;
            vars_.push_back({s, text, 0});
        }
    }

    void make_literal() {
        literals_.push_back(bytes(40));
        const std::string& lit = literals_.back();
        const int how = in_.ConsumeIntegralInRange<int>(0, 2);
        if (how == 0) {
            add_temporary(string_from_bytes(lit.data(), int32_t(lit.size())), lit, "string_from_bytes");
        } else if (how == 1) {
            add_temporary(string_from_cstring(lit.c_str()), std::string(lit.c_str()), "string_from_cstring");
        } else {
            add_temporary(string_from_cstring(nullptr), "", "string_from_cstring(null)");
        }
    }

    void make_fixed() {
        if (fixed_made_ >= max_fixed || vars_.size() >= max_vars) return;
        const size_t length = in_.ConsumeIntegralInRange<size_t>(0, 40);
        fixed_storage_.emplace_back(length, '#');
        std::string& storage = fixed_storage_.back();
        ++fixed_made_;
        vars_.push_back({string_new_fixed(storage.data(), int32_t(length)), storage, 0});
    }

    // ----- choosing operands -----

    enum class pool { vars, temps, permanents };
    struct operand {
        pool where;
        size_t index;
    };

    operand any_operand() {
        const int roll = in_.ConsumeIntegralInRange<int>(0, 15);
        if (roll == 0) return {pool::permanents, in_.ConsumeIntegralInRange<size_t>(0, 1)};
        if (!temps_.empty() && (roll < 10 || vars_.empty()))
            return {pool::temps, in_.ConsumeIntegralInRange<size_t>(0, temps_.size() - 1)};
        if (!vars_.empty()) return {pool::vars, in_.ConsumeIntegralInRange<size_t>(0, vars_.size() - 1)};
        return {pool::permanents, in_.ConsumeIntegralInRange<size_t>(0, 1)};
    }

    held& at(operand o) {
        return o.where == pool::vars    ? vars_[o.index]
               : o.where == pool::temps ? temps_[o.index]
                                        : permanents_[o.index];
    }

    held take_temp(size_t i) {
        held t = temps_[i];
        temps_[i] = temps_.back();
        temps_.pop_back();
        return t;
    }

    // Takes the operands that are temporaries out of the pool (they are consumed by the call).
    void consume(std::vector<operand> ops) {
        std::sort(ops.begin(), ops.end(),
                  [](const operand& a, const operand& b) { return a.index > b.index; });
        for (const auto& o : ops)
            if (o.where == pool::temps) take_temp(o.index);
    }

    size_t low_bytes() const {
        size_t n = 0;
        for (const auto* list : {&vars_, &temps_, &left_over_, &permanents_})
            for (const auto& h : *list)
                if (h.s->in_low_memory) n += h.text.size();
        return n;
    }

    // ----- assignment -----

    // The text a destination ends with after taking `text`.
    static std::string assigned_text(const held& dest, const std::string& text) {
        if (!dest.s->is_fixed) return text;
        std::string padded = text.substr(0, dest.text.size());
        padded.resize(dest.text.size(), ' ');
        return padded;
    }

    bool fits_destination(const held& dest, const std::string& text) const {
        if (!dest.s->in_low_memory) return true;
        return text.size() <= 2000 && low_bytes() + text.size() <= max_low_bytes;
    }

    void assign() {
        if (vars_.empty()) return make_heap(false);
        const size_t d = in_.ConsumeIntegralInRange<size_t>(0, vars_.size() - 1);
        const operand src = any_operand();
        const std::string text = at(src).text;
        if (!fits_destination(vars_[d], text)) return;
        rt_string* src_s = at(src).s;
        rt_string* dest_s = vars_[d].s;
        const bool takeover = src_s != dest_s && !dest_s->is_fixed && src_s->is_temporary &&
                              !src_s->is_fixed && !src_s->is_readonly &&
                              src_s->in_low_memory == dest_s->in_low_memory;
        const uint8_t* src_bytes = src_s->data;
        consume({src});
        rt_string* r = string_assign(dest_s, src_s);
        if (r != dest_s) fail("string_assign returned another descriptor", step_);
        if (takeover && dest_s->data != src_bytes) fail("a temporary of the same area was copied", step_);
        vars_[d].text = assigned_text(vars_[d], text);
    }

    // A temporary (not read-only) as the destination: it stays listed in its own slot.
    void assign_to_temporary() {
        std::vector<size_t> candidates;
        for (size_t i = 0; i < temps_.size(); ++i)
            if (!temps_[i].s->is_readonly) candidates.push_back(i);
        if (candidates.empty()) return;
        const size_t d = candidates[in_.ConsumeIntegralInRange<size_t>(0, candidates.size() - 1)];
        operand src = any_operand();
        if (src.where == pool::temps && src.index == d) {
            // Onto itself: nothing changes and nothing is consumed.
            if (string_assign(temps_[d].s, temps_[d].s) != temps_[d].s) fail("self-assignment moved", step_);
            return;
        }
        const std::string text = at(src).text;
        if (!fits_destination(temps_[d], text)) return;
        rt_string* src_s = at(src).s;
        held dest = temps_[d];
        // Take the destination out first, then the source, keeping indices straight.
        if (src.where == pool::temps) {
            consume({src, operand{pool::temps, d}});
        } else {
            take_temp(d);
        }
        if (string_assign(dest.s, src_s) != dest.s) fail("string_assign returned another descriptor", step_);
        dest.text = assigned_text(dest, text);
        temps_.push_back(dest);
    }

    // ----- concatenation -----

    void concat() {
        const operand oa = any_operand();
        const operand ob = any_operand();
        const held a = at(oa);
        const held b = at(ob);
        const bool same = oa.where == ob.where && oa.index == ob.index;
        if (a.text.size() + b.text.size() > max_text) return;
        const bool a_temp = oa.where == pool::temps;
        const bool b_temp = ob.where == pool::temps;
        if (same)
            consume({oa});
        else
            consume({oa, ob});
        rt_string* r = string_concat(a.s, b.s);
        if (b.text.empty()) {
            if (r != a.s) fail("concat with an empty second operand made a new string", step_);
            if (a_temp) temps_.push_back(a);
            if (b_temp && !same) left_over_.push_back(b);
        } else if (a.text.empty()) {
            if (r != b.s) fail("concat with an empty first operand made a new string", step_);
            if (b_temp) temps_.push_back(b);
            if (a_temp && !same) left_over_.push_back(a);
        } else {
            if (r == a.s || r == b.s) fail("concat returned an operand", step_);
            add_temporary(r, a.text + b.text, "string_concat");
        }
    }

    // ----- lengths near the 32-bit limit -----

    void near_the_length_limit() {
        const bool concat = in_.ConsumeBool();
        if (trace_) std::fprintf(stderr, "  %s\n", concat ? "concatenation beyond the limit" : "huge string");
        if (concat)
            concat_beyond_the_limit();
        else
            huge_string();
    }

    // A concatenation one or more bytes longer than any string: an operand of the program against a
    // read-only string as long as it must be, in either order. The heap's critical error must come
    // before anything is consumed, copied or placed, so the model stays as it was.
    void concat_beyond_the_limit() {
        const operand o = any_operand();
        const held a = at(o);
        if (a.text.empty()) return;
        const int64_t longest = INT32_MAX;
        const int64_t extra = in_.ConsumeIntegralInRange<int64_t>(0, int64_t(a.text.size()) - 1);
        const int64_t length = std::min(longest - int64_t(a.text.size()) + 1 + extra, longest);
        rt_string* huge = string_from_bytes(untouched_bytes(), int32_t(length));
        const int32_t count = string_watermark();
        const int64_t used = string_heap.used;
        const bool huge_first = in_.ConsumeBool();
        try {
            string_concat(huge_first ? huge : a.s, huge_first ? a.s : huge);
            fail("a concatenation beyond the longest string returned", step_);
        } catch (const critical_box& box) {
            if (std::string(box.what()) != "Critical Error #12|Out of memory")
                fail("the wrong box for a concatenation beyond the longest string", step_, box.what());
        }
        if (string_watermark() != count || string_heap.used != used)
            fail("a refused concatenation changed the strings", step_);
        string_free(huge);
    }

    // A heap string whose slack crosses the 32-bit limit (2,147,483,616 bytes and more) and the string
    // after it: both inside the heap, in order. At most one a run: each reserves 2 GB of address space.
    void huge_string() {
        // Rare as well: the address checker's bookkeeping of a 2 GB block costs seconds.
        if (huge_string_done_ || in_.ConsumeIntegralInRange<int>(0, 15) != 0) return;
        huge_string_done_ = true;
        if (trace_) std::fprintf(stderr, "  made\n");
        const int32_t length = INT32_MAX - in_.ConsumeIntegralInRange<int32_t>(0, 40);
        rt_string* big = string_new(length, false);
        rt_string* next = string_new(in_.ConsumeIntegralInRange<int32_t>(0, 40), false);
        const uint8_t* start = string_heap.buffer;
        const uint8_t* end = start + string_heap.size;
        if (big->length != length || big->data < start || big->data + int64_t(length) > end)
            fail("a string near the length limit lies outside the heap", step_);
        if (next->data != big->data + int64_t(length) + string_slack || next->data + next->length > end)
            fail("the string after one near the length limit is misplaced", step_);
        big->data[0] = 1;
        big->data[length - 1] = 2;
        std::memset(next->data, 3, size_t(next->length));
        string_free(next);
        string_free(big);
    }

    // ----- the derived family -----
    // ----- the derived family -----

    // Hands the result of a derived operation back to the model.
    void conclude_derived(const operand& o, const held& in, bool was_temp, rt_string* r,
                          const std::string& expected, const char* op) {
        if (text_of(r) != expected)
            fail("derived text differs", step_,
                 std::string(op) + " gave " + quoted(text_of(r)) + " not " + quoted(expected));
        if (r == in.s) {
            if (was_temp)
                temps_.push_back({r, expected, in.slot});
            else if (at(o).text != expected)
                fail("a permanent input was changed", step_, op);
        } else {
            if (expected == in.text) fail("an unchanged result was copied", step_, op);
            add_temporary(r, expected, op);
        }
    }

    void derived_slice() {
        const operand o = any_operand();
        const held in = at(o);
        const bool was_temp = o.where == pool::temps;
        const int64_t length = int64_t(in.text.size());
        consume({o});
        auto some_count = [&] {
            switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
                return in_.ConsumeIntegral<int32_t>();
            default:
                return int32_t(in_.ConsumeIntegralInRange<int64_t>(-3, length + 3));
            }
        };
        switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {
            const int32_t n = some_count();
            const int64_t k = std::clamp<int64_t>(n, 0, length);
            return conclude_derived(o, in, was_temp, string_left(in.s, n), in.text.substr(0, size_t(k)),
                                    "string_left");
        }
        case 1: {
            const int32_t n = some_count();
            const int64_t k = std::clamp<int64_t>(n, 0, length);
            return conclude_derived(o, in, was_temp, string_right(in.s, n),
                                    in.text.substr(size_t(length - k)), "string_right");
        }
        default: {
            const int32_t start = some_count();
            const int32_t n = some_count();
            const bool given = in_.ConsumeBool();
            int64_t first = start;
            int64_t count = given ? int64_t(n) : length - std::max<int64_t>(first, 1) + 1;
            if (first < 1) {
                if (given) count -= 1 - first;
                first = 1;
            }
            std::string expected;
            if (count >= 1 && first <= length) expected = in.text.substr(size_t(first - 1), size_t(count));
            return conclude_derived(o, in, was_temp, string_mid(in.s, start, n, given), expected,
                                    "string_mid");
        }
        }
    }

    void derived_trim_or_case() {
        const operand o = any_operand();
        const held in = at(o);
        const bool was_temp = o.where == pool::temps;
        consume({o});
        std::string expected = in.text;
        switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            const size_t k = expected.find_first_not_of(' ');
            expected = k == std::string::npos ? "" : expected.substr(k);
            return conclude_derived(o, in, was_temp, string_ltrim(in.s), expected, "string_ltrim");
        }
        case 1: {
            const size_t k = expected.find_last_not_of(' ');
            expected = k == std::string::npos ? "" : expected.substr(0, k + 1);
            return conclude_derived(o, in, was_temp, string_rtrim(in.s), expected, "string_rtrim");
        }
        case 2:
            for (auto& c : expected)
                if (c >= 'a' && c <= 'z') c = char(c - 32);
            return conclude_upper_lower(o, in, was_temp, string_upper(in.s), expected, "string_upper");
        default:
            for (auto& c : expected)
                if (c >= 'A' && c <= 'Z') c = char(c + 32);
            return conclude_upper_lower(o, in, was_temp, string_lower(in.s), expected, "string_lower");
        }
    }

    // Case changes may return a fresh copy even when no byte changes; only the text is promised.
    void conclude_upper_lower(const operand& o, const held& in, bool was_temp, rt_string* r,
                              const std::string& expected, const char* op) {
        if (in.text.empty() && r != in.s) fail("a case change of an empty string made a new one", step_, op);
        if (r != in.s) {
            if (text_of(r) != expected)
                fail("derived text differs", step_, std::string(op) + " gave " + quoted(text_of(r)));
            return add_temporary(r, expected, op);
        }
        if (!was_temp && !in.text.empty() && r == in.s)
            fail("a permanent input was changed in place", step_, op);
        conclude_derived(o, in, was_temp, r, expected, op);
    }

    void chr() {
        const int32_t code =
            in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(-2, 258) : in_.ConsumeIntegral<int32_t>();
        const bool valid = code >= 0 && code <= 255;
        rt_string* r = string_chr(code);
        if (pending_error.load() != (valid ? 0u : 5u)) fail("string_chr raised the wrong error", step_);
        flags_reset();
        add_temporary(r, valid ? std::string(1, char(code)) : "", "string_chr");
    }

    void char_code() {
        const operand o = any_operand();
        const held in = at(o);
        const int64_t length = int64_t(in.text.size());
        const int32_t position = in_.ConsumeBool()
                                     ? int32_t(in_.ConsumeIntegralInRange<int64_t>(-1, length + 1))
                                     : in_.ConsumeIntegral<int32_t>();
        const bool valid = position >= 1 && position <= length;
        const int32_t expected = valid ? int32_t(uint8_t(in.text[size_t(position - 1)])) : 0;
        consume({o});
        if (string_char_code(in.s, position) != expected) fail("string_char_code gave the wrong byte", step_);
        if (pending_error.load() != (valid ? 0u : 5u)) fail("string_char_code raised the wrong error", step_);
        flags_reset();
    }

    void compare() {
        const operand oa = any_operand();
        const operand ob = any_operand();
        const int32_t count = string_watermark();
        const int32_t equal = at(oa).text == at(ob).text ? -1 : 0;
        if (string_equal(at(oa).s, at(ob).s) != equal) fail("string_equal is wrong", step_);
        if (string_not_equal(at(oa).s, at(ob).s) != (equal ? 0 : -1))
            fail("string_not_equal is wrong", step_);
        if (string_watermark() != count) fail("a comparison changed the temporary list", step_);
    }

    // ----- number text -----

    void number() {
        std::string expected;
        rt_string* r = nullptr;
        const char* op = "";
        switch (in_.ConsumeIntegralInRange<int>(0, 10)) {
        case 0: {
            double x;
            const uint64_t bits = in_.ConsumeIntegral<uint64_t>();
            std::memcpy(&x, &bits, sizeof x);
            op = "number_text_double";
            r = number_text_double(x);
            if (std::isfinite(x)) expected = plain_float_text(x, false);
            break;
        }
        case 1: {
            float x;
            const uint32_t bits = in_.ConsumeIntegral<uint32_t>();
            std::memcpy(&x, &bits, sizeof x);
            op = "number_text_single";
            r = number_text_single(x);
            if (std::isfinite(x)) expected = plain_float_text(double(x), true);
            break;
        }
        case 2: {
            // Decimal-looking values: digits over a power of ten, where rounding ties live.
            const double x =
                double(in_.ConsumeIntegral<int64_t>() >> in_.ConsumeIntegralInRange<int>(0, 63)) /
                std::pow(10.0, double(in_.ConsumeIntegralInRange<int>(-30, 30)));
            op = "number_text_double (decimal)";
            r = number_text_double(x);
            if (std::isfinite(x)) expected = plain_float_text(x, false);
            break;
        }
        case 3: {
            const long double x = (long double)(in_.ConsumeIntegral<int64_t>()) / 3.0L;
            op = "number_text_extended";
            r = number_text_extended(x);
            expected = plain_float_text(double(x), false);
            break;
        }
        case 4: {
            const int64_t x = in_.ConsumeIntegral<int64_t>();
            op = "number_text_int64";
            r = number_text_int64(x);
            expected = plain_signed_text(x);
            break;
        }
        case 5: {
            const int32_t x = in_.ConsumeIntegral<int32_t>();
            op = "number_text_int32";
            r = number_text_int32(x);
            expected = plain_signed_text(x);
            break;
        }
        case 6: {
            const int16_t x = in_.ConsumeIntegral<int16_t>();
            op = "number_text_int16";
            r = number_text_int16(x);
            expected = plain_signed_text(x);
            break;
        }
        case 7: {
            const int8_t x = in_.ConsumeIntegral<int8_t>();
            op = "number_text_int8";
            r = number_text_int8(x);
            expected = plain_signed_text(x);
            break;
        }
        case 8: {
            const uint64_t x = in_.ConsumeIntegral<uint64_t>();
            op = "number_text_uint64";
            r = number_text_uint64(x);
            expected = plain_integer_text(false, x);
            break;
        }
        case 9: {
            const uint32_t x = in_.ConsumeIntegral<uint32_t>();
            if (in_.ConsumeBool()) {
                op = "number_text_uint32";
                r = number_text_uint32(x);
                expected = plain_integer_text(false, x);
            } else {
                op = "number_text_uint16";
                r = number_text_uint16(uint16_t(x));
                expected = plain_integer_text(false, uint16_t(x));
            }
            break;
        }
        default: {
            const uint8_t x = in_.ConsumeIntegral<uint8_t>();
            op = "number_text_uint8";
            r = number_text_uint8(x);
            expected = plain_integer_text(false, x);
            break;
        }
        }
        const std::string got = text_of(r);
        if (expected.empty()) {
            // Infinities and NaN: the library's text, within the capacity.
            if (got.empty() || got.size() > 32) fail("non-finite number text out of bounds", step_, op);
            expected = got;
        } else if (got != expected) {
            fail("number text differs", step_,
                 std::string(op) + " gave " + quoted(got) + " not " + quoted(expected));
        }
        if (pending_error.load() != 0) fail("number text raised an error", step_, op);
        add_temporary(r, expected, op);
    }

    // ----- release and the temporary life cycle -----

    void free_one() {
        if (!vars_.empty() && in_.ConsumeBool()) {
            const size_t v = in_.ConsumeIntegralInRange<size_t>(0, vars_.size() - 1);
            string_free(vars_[v].s);
            vars_.erase(vars_.begin() + long(v));
        } else if (!temps_.empty()) {
            string_free(take_temp(in_.ConsumeIntegralInRange<size_t>(0, temps_.size() - 1)).s);
        }
    }

    // A nested watermark, as a procedure takes on entry.
    void mark() {
        if (marks_.size() < 16) marks_.push_back(string_watermark());
    }

    // The statement-end sweep to the innermost watermark (or the program's, 1); the mark is dropped.
    void cleanup() {
        int32_t watermark = 1;
        if (!marks_.empty()) {
            watermark = marks_.back();
            marks_.pop_back();
        }
        const int32_t before = string_watermark();
        const int32_t value = in_.ConsumeIntegral<int32_t>();
        if (string_cleanup(watermark, value) != value) fail("string_cleanup changed its value", step_);
        // Released slots just below an inner watermark (left by assignments that took over a temporary)
        // are dropped with the swept ones, so the count may end below it; it never stays above.
        const int32_t after = string_watermark();
        if (before <= watermark ? after != before : after > std::max(watermark, 1))
            fail("the temporary count is not at the watermark", step_);
        if (watermark <= 1 && before > 1 && after != 1) fail("the program's cleanup left temporaries", step_);
        sweep_model(watermark);
    }

    void sweep_model(int32_t watermark) {
        auto swept = [&](const held& h) { return h.slot >= watermark; };
        temps_.erase(std::remove_if(temps_.begin(), temps_.end(), swept), temps_.end());
        left_over_.erase(std::remove_if(left_over_.begin(), left_over_.end(), swept), left_over_.end());
    }

    void make_temporary() {
        if (vars_.empty()) return;
        const size_t v = in_.ConsumeIntegralInRange<size_t>(0, vars_.size() - 1);
        const held var = vars_[v];
        vars_.erase(vars_.begin() + long(v));
        if (string_make_temporary(var.s) != var.s)
            fail("string_make_temporary returned another descriptor", step_);
        if (string_make_temporary(var.s) != var.s) fail("string_make_temporary is not idempotent", step_);
        add_temporary(var.s, var.text, "string_make_temporary");
    }

    // An operand handed to an operation together with itself.
    void self_operations() {
        if (temps_.empty()) return;
        const size_t i = in_.ConsumeIntegralInRange<size_t>(0, temps_.size() - 1);
        const held t = take_temp(i);
        if (t.text.size() * 2 > max_text) {
            temps_.push_back(t);
            return;
        }
        rt_string* r = string_concat(t.s, t.s);
        if (t.text.empty()) {
            if (r != t.s) fail("concat of an empty string with itself made a new one", step_);
            temps_.push_back(t);
            return;
        }
        add_temporary(r, t.text + t.text, "string_concat (self)");
    }

    // The main module's print statement: a permanent accumulator built piece by piece, compared with the
    // empty string, released, and the statement's temporaries swept.
    void statement_of_the_main_module() {
        const int32_t watermark = string_watermark();
        rt_string* accumulator = string_new(0, false);
        std::string expected;
        const int pieces = in_.ConsumeIntegralInRange<int>(1, 4);
        for (int k = 0; k < pieces; ++k) {
            literals_.push_back(bytes(16));
            const std::string& lit = literals_.back();
            rt_string* piece = string_from_bytes(lit.data(), int32_t(lit.size()));
            const int32_t slot = piece->temp_index;
            string_assign(accumulator, string_concat(accumulator, piece));
            // An empty piece is left listed for the sweep.
            if (lit.empty()) left_over_.push_back({piece, "", slot});
            expected += lit;
            if (text_of(accumulator) != expected) fail("the accumulator lost text", step_);
        }
        const int32_t empty = string_cleanup(watermark, string_equal(accumulator, permanent_empty_string()));
        sweep_model(watermark);
        if (empty != (expected.empty() ? -1 : 0)) fail("comparison with the empty string is wrong", step_);
        string_free(accumulator);
        string_cleanup(watermark, 0);
        if (string_watermark() > watermark) fail("a statement left temporaries behind", step_);
    }

    // A variable extended by small steps, as a loop appending one piece at a time.
    void grow_by_steps() {
        if (vars_.empty()) return;
        const size_t v = in_.ConsumeIntegralInRange<size_t>(0, vars_.size() - 1);
        const int steps = in_.ConsumeIntegralInRange<int>(1, 40);
        literals_.push_back(bytes(8));
        const std::string& lit = literals_.back();
        for (int k = 0; k < steps; ++k) {
            held& var = vars_[v];
            if (var.text.size() + lit.size() > max_text) return;
            const std::string next = assigned_text(var, var.text + lit);
            if (!fits_destination(var, next)) return;
            const int32_t watermark = string_watermark();
            rt_string* piece = string_from_bytes(lit.data(), int32_t(lit.size()));
            const int32_t slot = piece->temp_index;
            string_assign(var.s, string_concat(var.s, piece));
            if (lit.empty()) left_over_.push_back({piece, "", slot});
            var.text = next;
            string_cleanup(watermark, 0);
            sweep_model(watermark);
        }
    }

    // A statement that makes more temporaries than the lists and the first descriptor block hold,
    // releasing some out of order, so that the lists grow and compact and a new block is carved.
    void burst() {
        // At most one burst a run goes past the initial capacities: it costs as much as many small runs.
        const bool huge = in_.ConsumeIntegralInRange<int>(0, 15) == 0 && !huge_burst_done_;
        huge_burst_done_ = huge_burst_done_ || huge;
        const size_t n = huge ? in_.ConsumeIntegralInRange<size_t>(74000, 80000)
                              : in_.ConsumeIntegralInRange<size_t>(1, 3000);
        const int32_t watermark = string_watermark();
        const uint8_t seed = in_.ConsumeIntegral<uint8_t>();
        const size_t free_every = in_.ConsumeIntegralInRange<size_t>(2, 9);
        std::vector<held> made;
        made.reserve(n);
        for (size_t k = 0; k < n; ++k) {
            const std::string text(k % 4, char(seed + k));
            rt_string* s = fill(string_new(int32_t(text.size()), true), text);
            made.push_back({s, text, s->temp_index});
            if (k % free_every == 0) {
                // Out of order: one from the middle of what is still held.
                const size_t i = (k * 7919) % made.size();
                string_free(made[i].s);
                made[i] = made.back();
                made.pop_back();
            }
        }
        for (const auto& h : made)
            if (text_of(h.s) != h.text || !listed_temporary(h.s) || h.s->temp_index != h.slot)
                fail("a temporary of a burst lost its text or slot", step_);
        string_cleanup(watermark, 0);
        // Those below the watermark (when released slots had lowered the count) stay for a later sweep.
        for (const auto& h : made)
            if (h.slot < watermark) left_over_.push_back(h);
    }

    // Low-memory temporaries made and released over and over, so that the window fills with released
    // bytes and has to be packed, moving the live strings and rewriting their records.
    void low_churn() {
        const size_t n = in_.ConsumeIntegralInRange<size_t>(1, 2000);
        const size_t length = in_.ConsumeIntegralInRange<size_t>(0, 200);
        const size_t keep_every = in_.ConsumeIntegralInRange<size_t>(1, 64);
        size_t live = low_bytes();
        for (size_t k = 0; k < n; ++k) {
            const std::string text = std::string(length, char('a' + k % 26));
            if (live + text.size() > max_low_bytes) return;
            rt_string* s = fill(string_new_low(int32_t(text.size()), true), text);
            if (k % keep_every == 0) {
                add_temporary(s, text, "string_new_low (churn)");
                live += text.size();
            } else {
                string_free(s);
            }
        }
    }

    // A long permanent string: enough of them make the heap grow.
    void big_variable() {
        if (vars_.size() >= max_vars) return;
        const std::string text(in_.ConsumeIntegralInRange<size_t>(8000, max_text),
                               char(in_.ConsumeIntegral<uint8_t>()));
        vars_.push_back({fill(string_new(int32_t(text.size()), false), text), text, 0});
    }

    // ----- checks -----

    void check() {
        auto one = [&](const held& h, const char* role) {
            const bool same = size_t(h.s->length) == h.text.size() &&
                              (h.text.empty() || std::memcmp(h.s->data, h.text.data(), h.text.size()) == 0);
            if (!same)
                fail("text differs", step_,
                     std::string(role) + ": " + quoted(text_of(h.s)) + " not " + quoted(h.text));
        };
        for (const auto& h : vars_) {
            one(h, "variable");
            if (h.s->is_temporary) fail("a variable became temporary", step_);
        }
        for (const auto* list : {&temps_, &left_over_})
            for (const auto& h : *list) {
                one(h, "temporary");
                if (!listed_temporary(h.s) || h.s->temp_index != h.slot)
                    fail("a temporary lost its slot", step_);
            }
        for (const auto& h : permanents_)
            one(h, "start-up string");
        check_area(string_heap.list, string_heap.buffer, string_heap.used, string_heap.size, false);
        check_area(low_string_area.list, low_window(), low_string_area.used, low_string_area.limit, true);
        check_temporary_list();
        check_ownership();
    }

    // Slots agree with area_index, address order holds, every string lies below `used`, records are current.
    void check_area(const string_list& list, const uint8_t* start, int64_t used, int64_t size, bool low) {
        if (used > size) fail("used beyond the area", step_);
        if (list.count < 0 || list.count > list.capacity + 1) fail("area list count out of range", step_);
        const uint8_t* previous_end = start;
        for (int32_t i = 0; i < list.count; ++i) {
            const rt_string* s = list.slots[i];
            if (s == released_slot) continue;
            if (s == nullptr) fail("empty slot below the count", step_);
            if (s->area_index != i) fail("slot and area_index disagree", step_);
            if (bool(s->in_low_memory) != low || s->is_fixed || s->is_readonly)
                fail("a string of another kind in an area list", step_);
            if (s->data < previous_end) fail("address order broken", step_, low ? "low" : "heap");
            previous_end = s->data + s->length;
            if (previous_end > start + used) fail("a string ends beyond used", step_, low ? "low" : "heap");
            if (low && s->low_record) {
                const uint8_t* r = s->low_record;
                const uint32_t length = r[0] | r[1] << 8;
                const uint32_t offset = r[2] | r[3] << 8;
                if (length != uint32_t(s->length) || offset != uint32_t(s->data - start))
                    fail("stale low-memory record", step_);
                if (r != start + s->low_record_offset) fail("record offset and pointer disagree", step_);
            }
        }
    }

    void check_temporary_list() {
        const auto& t = temp_string_list;
        if (t.count < 1 || t.count > t.capacity + 1) fail("temporary count out of range", step_);
        if (t.slots[0] != nullptr) fail("temporary slot 0 is not reserved", step_);
        for (int32_t i = 1; i < t.count; ++i) {
            const rt_string* s = t.slots[i];
            if (s == released_slot) continue;
            if (s == nullptr) fail("empty temporary slot below the count", step_);
            if (!s->is_temporary || s->temp_index != i) fail("temporary slot and temp_index disagree", step_);
        }
    }

    // Nothing leaks and nothing is released twice: the live descriptors and listed strings are exactly
    // the ones the program holds.
    void check_ownership() {
        size_t held_count = 0, heap_held = 0, low_held = 0, temps_held = 0;
        for (const auto* list : {&vars_, &temps_, &left_over_, &permanents_})
            for (const auto& h : *list) {
                ++held_count;
                if (!h.s->is_fixed && !h.s->is_readonly) ++(h.s->in_low_memory ? low_held : heap_held);
                if (h.s->is_temporary) ++temps_held;
            }
        auto live = [](const string_list& l, int32_t from) {
            size_t n = 0;
            for (int32_t i = from; i < l.count; ++i)
                n += l.slots[i] != released_slot && l.slots[i] != nullptr;
            return n;
        };
        if (live(string_heap.list, 0) != heap_held) fail("heap strings leaked or lost", step_);
        if (live(low_string_area.list, 0) != low_held) fail("low-memory strings leaked or lost", step_);
        if (live(temp_string_list, 1) != temps_held) fail("temporaries leaked or lost", step_);
        const auto& p = descriptor_pool;
        const int64_t in_use =
            int64_t(p.block_count - 1) * descriptor_block_size + p.next_in_block - p.free_count;
        if (in_use != int64_t(held_count)) fail("descriptors leaked or released twice", step_);
    }

    void finish() {
        string_cleanup(1, 0);
        temps_.clear();
        left_over_.clear();
        marks_.clear();
        for (auto& v : vars_)
            string_free(v.s);
        vars_.clear();
        check();
        if (string_heap.list.count != 0 || string_heap.used != 0)
            fail("the heap is not empty at the end", step_);
        if (string_watermark() != 1) fail("temporaries remain at the end", step_);
    }

    FuzzedDataProvider in_;
    const bool trace_ = std::getenv("ZANTREL_FUZZ_TRACE") != nullptr; // statement numbers on stderr
    size_t step_ = 0;
    std::vector<held> vars_;      // permanent strings (heap, low memory, fixed)
    std::vector<held> temps_;     // temporaries the program may still hand on
    std::vector<held> left_over_; // handed on but left listed for the sweep (an empty concat operand)
    std::vector<held> permanents_;
    std::vector<int32_t> marks_;
    std::deque<std::string> literals_;      // borrowed by read-only temporaries: stable addresses
    std::deque<std::string> fixed_storage_; // storage of the fixed-length strings
    size_t fixed_made_ = 0;
    bool huge_burst_done_ = false;
    bool huge_string_done_ = false;
    int low_permanents_ = 0;
};

} // namespace

namespace {
// strings_reset gives every list a fresh allocation, which costs more than a whole run; while nothing
// has grown, clearing what a run touched gives the same load state.
void back_to_load_state() {
    auto& p = descriptor_pool;
    auto& h = string_heap;
    auto& a = low_string_area;
    auto& t = temp_string_list;
    const bool nothing_grew = p.block_count == 1 && p.free_capacity == initial_free_stack_capacity &&
                              h.size == initial_heap_size && h.list.capacity == initial_list_capacity &&
                              a.list.capacity == initial_list_capacity && t.capacity == initial_list_capacity;
    if (!nothing_grew) return strings_reset();
    std::memset(p.blocks[0], 0, sizeof(rt_string) * size_t(p.next_in_block));
    p.next_in_block = 0;
    p.free_count = 0;
    for (string_list* list : {&h.list, &a.list, &t})
        std::memset(list->slots, 0, sizeof(rt_string*) * (size_t(list->capacity) + 1));
    h.used = 0;
    h.list.count = 0;
    h.compactions = 0;
    a.used = low_first_string;
    a.limit = low_top_limit;
    a.list.count = 0;
    a.compactions = 0;
    t.count = 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool boxes_caught = [] {
        platform::set_message_box_backend([](const std::string& text, const std::string& caption, uint32_t) {
            throw critical_box(caption + "|" + text);
            return 0;
        });
        return true;
    }();
    (void)boxes_caught;
    // Every run starts from the load state with the start-up strings in place.
    back_to_load_state();
    std::memset(low_window(), 0, low_window_size);
    strings_init();
    flags_reset();
    program(data, size).run();
    // A heap grown for a string near the length limit goes back at once: the leak checker that follows
    // an input would otherwise read all 2 GB of it.
    if (string_heap.size > (int64_t(1) << 31)) strings_reset();
    return 0;
}
