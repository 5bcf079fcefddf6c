// GoogleTest runs a test of the process's end in a child process, which a WebAssembly program under node
// cannot make. There such a test is reported as skipped (its statement still compiled, never run); the
// native builds run it.
#pragma once
#include <gtest/gtest.h>

#if !GTEST_HAS_DEATH_TEST
#define ZANTREL_SKIP_PROCESS_END(statement)                                                                  \
    do {                                                                                                     \
        if (false) {                                                                                         \
            statement;                                                                                       \
        }                                                                                                    \
    } while (false);                                                                                         \
    GTEST_SKIP() << "no child process to end here"
#define EXPECT_EXIT(statement, predicate, matcher) ZANTREL_SKIP_PROCESS_END(statement)
#define ASSERT_EXIT(statement, predicate, matcher) ZANTREL_SKIP_PROCESS_END(statement)
#define EXPECT_DEATH(statement, matcher) ZANTREL_SKIP_PROCESS_END(statement)
#define ASSERT_DEATH(statement, matcher) ZANTREL_SKIP_PROCESS_END(statement)
#endif
