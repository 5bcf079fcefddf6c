// Tests of the process-wide state: flags, the pending-error model and its message boxes.
#include "core/errors.h"
#include "core/flags.h"

#include <gtest/gtest.h>

using namespace zantrel;

namespace {
struct raise_case {
    std::vector<int32_t> raised;
    uint32_t pending;
};
} // namespace

TEST(core, first_error_of_a_statement_wins_and_non_positive_numbers_become_five) {
    const raise_case cases[] = {{{7, 9}, 7}, {{0}, 5}, {{-3}, 5}, {{305}, 305}, {{15, 5}, 15}};
    for (const auto& c : cases) {
        flags_reset();
        for (int32_t n : c.raised) raise_error(n);
        EXPECT_EQ(pending_error.load(), c.pending);
        EXPECT_EQ(event_pending.load(), 1);
    }
    flags_reset();
}

TEST(core, critical_numbers_are_known) {
    for (int32_t n : {11, 256, 257, 259, 270, 271, 502, 504, 518}) EXPECT_TRUE(is_critical_error(n)) << n;
    for (int32_t n : {0, 5, 258, 300, 313, 501, 519}) EXPECT_FALSE(is_critical_error(n)) << n;
}
