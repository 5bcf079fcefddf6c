// Tests of the process-wide state: the pending-error model, the error dialog, the variable pool, the
// program's arguments and the hand-over marker.
#include "core/arithmetic.h"
#include "core/device_table.h"
#include "core/errors.h"
#include "core/flags.h"
#include "core/low_memory.h"
#include "core/program_arguments.h"
#include "core/statement_check.h"
#include "core/traps.h"
#include "core/variable_pool.h"
#include "platform/message_box.h"
#include "platform/sleep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zantrel;

namespace {
// One message box as the code under test asked for it. The style is kept as the raw number, so a
// test can compare it bit for bit.
struct shown_box {
    std::string text;
    std::string caption;
    uint32_t style;
};

// Scripts the message box: records every box and answers with the given button.
struct scripted_boxes {
    // In the order the boxes came, so the size is also the number of boxes the test has caused.
    std::vector<shown_box> shown;
    // The installed lambda holds `this`, so the object has to stay where it is for as long as a
    // box may come. The same answer is given however many boxes are shown.
    explicit scripted_boxes(int32_t answer) {
        platform::set_message_box_backend(
            [this, answer](const std::string& text, const std::string& caption, uint32_t style) {
                shown.push_back({text, caption, style});
                return answer;
            });
    }
    // Replaces the lambda, which would otherwise go on pointing at a destroyed object.
    ~scripted_boxes() { platform::set_message_box_backend({}); }
};

// Polls until the bits in `expected_bits` are set, sleeping 5 ms between looks, so 2000 ms means
// up to 400 looks. The time counted is the sleep asked for, not the time that passed, so on a
// loaded machine the wait can last longer. A timeout of 0 gives false without looking at the
// value.
bool wait_for(const std::atomic<int32_t>& value, int32_t expected_bits, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        // Tests a mask, not equality: a value of 3 satisfies an expected 1.
        if ((value.load() & expected_bits) == expected_bits) return true;
        platform::sleep_ms(5);
    }
    return false;
}

// A file of this test's own in the temporary folder: ctest runs the tests of this file side by side in
// separate processes, and a name they shared let one test delete what another's child had just written.
std::string own_temp_file(const std::string& name) {
    // GoogleTest gives null here when no test is running, so this may be called only from within a
    // test's body or a helper it calls.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + test->test_suite_name() + "." + test->name() + "." + name;
}


// Reads bytes as they are, without line-end translation. A file that does not exist gives an empty
// string, so a child that showed no box fails the comparison that follows.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

// Raising only records the number and sets event_pending; nothing is shown until a
// statement_check. The reset before each row matters because a number still pending would win over
// the row's own.
TEST(core, first_error_of_a_statement_wins_and_non_positive_numbers_become_five) {
    struct raise_case {
        std::vector<int32_t> raised;
        uint32_t pending;
    };
    // In {7, 9} the later 9 is dropped, and in {15, 5} the 15 stays although the 5 after it is
    // smaller, so order decides and not size. 0 and -3 are both stored as 5.
    const raise_case cases[] = {{{7, 9}, 7}, {{0}, 5}, {{-3}, 5}, {{305}, 305}, {{15, 5}, 15}, {{51}, 51}};
    for (const auto& c : cases) {
        flags_reset();
        for (int32_t n : c.raised)
            raise_error(n);
        EXPECT_EQ(pending_error.load(), c.pending);
        EXPECT_EQ(event_pending.load(), 1);
    }
    // Leaves no error pending for a test that runs after this one in the same process.
    flags_reset();
}

TEST(core, critical_numbers_are_known) {
    // These are the numbers that end the program at the raise itself. 300 is not among them,
    // although the error dialog treats it as critical: such a number stays pending until the next
    // statement_check.
    for (int32_t n : {11, 256, 257, 259, 260, 261, 262, 263, 270, 271, 502, 504, 518})
        EXPECT_TRUE(is_critical_error(n)) << n;
    for (int32_t n : {0, 5, 258, 264, 300, 313, 501, 519})
        EXPECT_FALSE(is_critical_error(n)) << n;
}

// The raise does not return for these numbers, so each row runs in a child process. What the child
// stores in memory is lost to the parent, and a file carries the box's contents back.
TEST(core, a_critical_error_shows_its_box_and_exits_with_zero) {
    struct critical_case {
        int32_t number;
        const char* message;
        const char* caption;
    };
    // The caption's number is not the error's number: 257 shows #1, 504 shows #4 and 518 shows
    // #18, while 11 and 270 show none.
    const critical_case cases[] = {{11, "Division by zero", "Critical Error"},
                                   {257, "Out of memory", "Critical Error #1"},
                                   {504, "Out of memory", "Critical Error #4"},
                                   {518, "Out of memory", "Critical Error #18"},
                                   {270, "_GL command called outside of SUB _GL's scope", "Critical Error"}};
    const std::string record = own_temp_file("critical_box.txt");
    for (const auto& c : cases) {
        // The rows share one file name, so an old record has to go first; otherwise a child that
        // showed no box could pass on the row before it.
        std::remove(record.c_str());
        EXPECT_EXIT(
            {
                platform::set_message_box_backend(
                    [&](const std::string& text, const std::string& caption, uint32_t style) {
                        // The stream is a temporary that closes at the end of this statement, so
                        // the record is written out before the answer is returned and the process
                        // ends.
                        std::ofstream(record, std::ios::binary) << caption << '|' << text << '|' << style;
                        return platform::answer_ok;
                    });
                raise_error(c.number);
            },
            ::testing::ExitedWithCode(0), "");
        // The style is written in decimal: 4096 is 0x1000.
        EXPECT_EQ(slurp(record), std::string(c.caption) + "|" + c.message + "|4096") << c.number;
    }
}

TEST(core, the_message_table_gives_the_fixed_texts_and_unprintable_for_the_rest) {
    struct message_case {
        uint32_t number;
        const char* text;
    };
    // 11 has no text in this table even though its box says "Division by zero", so the critical
    // box does not take its wording from here. 314 lies just past 313, the highest number with a
    // text in these rows.
    const message_case cases[] = {{1, "NEXT without FOR"},
                                  {5, "Illegal function call"},
                                  {51, "Internal error"},
                                  {76, "Path not found"},
                                  {258, "Invalid handle"},
                                  {305, "Source memory has been freed"},
                                  {313, "Source and destination memory have been freed"},
                                  {0, "Unprintable error"},
                                  {11, "Unprintable error"},
                                  {15, "Unprintable error"},
                                  {21, "Unprintable error"},
                                  {314, "Unprintable error"},
                                  {100000, "Unprintable error"}};
    for (const auto& c : cases)
        EXPECT_STREQ(error_message(c.number), c.text) << c.number;
}

TEST(core, error_dialog_captions_and_texts_follow_the_location_and_the_critical_range) {
    struct dialog_case {
        uint32_t error;
        error_location location;
        bool critical;
        const char* caption;
        const char* text;
    };
    // 299 and 300 stand on either side of the point where the dialog becomes critical, which
    // changes the caption and drops the "Continue?" line. In the last row a file name is given,
    // and the text then uses the second number, 17, instead of the first, 4.
    const dialog_case cases[] = {
        {5,
         {12, 0, nullptr},
         false,
         "Unhandled Error #5",
         "Line: 12 (in main module)\nIllegal function call\nContinue?"},
        {15,
         {3, 0, nullptr},
         false,
         "Unhandled Error #15",
         "Line: 3 (in main module)\nUnprintable error\nContinue?"},
        {305,
         {7, 0, nullptr},
         true,
         "Critical Error #305",
         "Line: 7 (in main module)\nSource memory has been freed"},
        {300,
         {1, 0, nullptr},
         true,
         "Critical Error #300",
         "Line: 1 (in main module)\nMemory region out of range"},
        {299,
         {1, 0, nullptr},
         false,
         "Unhandled Error #299",
         "Line: 1 (in main module)\nUnprintable error\nContinue?"},
        {9,
         {4, 17, "lib.bas"},
         false,
         "Unhandled Error #9",
         "Line: 17 (in lib.bas)\nSubscript out of range\nContinue?"},
    };
    for (const auto& c : cases) {
        error_dialog dialog{};
        // Stops the test on failure, since the lines below read and free the two strings.
        ASSERT_TRUE(format_error_dialog(c.error, c.location, dialog));
        EXPECT_EQ(dialog.critical, c.critical) << c.error;
        EXPECT_STREQ(dialog.caption, c.caption);
        EXPECT_STREQ(dialog.text, c.text);
        // The caller owns both strings, and they are released with free, not delete. The checks
        // above are EXPECTs, so a mismatch still reaches this point.
        std::free(dialog.caption);
        std::free(dialog.text);
    }
}

TEST(core, answering_yes_clears_the_error_and_the_program_goes_on) {
    // An answer of 0, which is no button's choice here, must have the same outcome as Yes.
    for (int32_t answer : {platform::answer_yes, 0}) {
        flags_reset();
        scripted_boxes boxes(answer);
        raise_error(5);
        statement_check(12, 0, nullptr);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, "Unhandled Error #5");
        EXPECT_EQ(boxes.shown[0].text, "Line: 12 (in main module)\nIllegal function call\nContinue?");
        // Differs from the 0x1000 of the box shown by raise_error itself: this one asks a question
        // and has to offer an answer.
        EXPECT_EQ(boxes.shown[0].style, 0x1004u);
        EXPECT_EQ(pending_error.load(), 0u);
        EXPECT_EQ(event_pending.load(), 0);
        EXPECT_EQ(exit_requested.load(), 0);
    }
    flags_reset();
}

TEST(core, answering_no_requests_the_exit_and_parks_the_program_thread) {
    flags_reset();
    scripted_boxes boxes(platform::answer_no);
    raise_error(7);
    // The program thread never comes back from the park; the test process's exit ends it.
    std::thread([] { statement_check(3, 0, nullptr); }).detach();
    // The park sets bit 0 of threads_stopped. Waiting for it comes before the checks below because
    // the other thread fills boxes.shown, which has no lock of its own.
    ASSERT_TRUE(wait_for(threads_stopped, 1, 2000));
    EXPECT_EQ(exit_requested.load(), 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Unhandled Error #7");
}

// 305 passes through raise_error without ending the process, as the first test of this file shows.
// It is the statement_check after it that shows the box and exits, so both calls are needed in the
// child.
TEST(core, a_critical_range_error_shows_an_ok_box_and_exits_with_zero) {
    const std::string record = own_temp_file("report_box.txt");
    std::remove(record.c_str());
    EXPECT_EXIT(
        {
            flags_reset();
            platform::set_message_box_backend(
                [&](const std::string& text, const std::string& caption, uint32_t style) {
                    std::ofstream(record, std::ios::binary) << caption << '|' << text << '|' << style;
                    return platform::answer_ok;
                });
            raise_error(305);
            statement_check(9, 0, nullptr);
        },
        ::testing::ExitedWithCode(0), "");
    // This path differs from a critical raise in two ways: the caption carries the full number,
    // 305, and the style is 0 instead of 4096.
    EXPECT_EQ(slurp(record), "Critical Error #305|Line: 9 (in main module)\nSource memory has been freed|0");
}

TEST(core, statement_check_without_an_error_shows_nothing) {
    flags_reset();
    scripted_boxes boxes(platform::answer_yes);
    // Set by hand, since after the reset alone the last expectation would hold even if
    // statement_check cleared nothing.
    event_pending.store(1);
    statement_check(4, 0, nullptr);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(event_pending.load(), 0);
}

TEST(core, a_paused_program_waits_and_resumes_when_the_pause_is_cleared) {
    flags_reset();
    // Set before the thread starts, so that the thread cannot run through its check before the
    // pause is in force.
    paused.store(1);
    std::atomic<int32_t> returned{0};
    std::thread program([&] {
        statement_check(5, 0, nullptr);
        returned.store(1);
    });
    // Gives the thread time to return wrongly. If it starts late, the expectation below still
    // holds, so a slow machine can hide a failure here but not cause one.
    platform::sleep_ms(60);
    EXPECT_EQ(returned.load(), 0);
    paused.store(0);
    // Hangs if clearing the pause does not release the thread. It also keeps `returned`, which the
    // thread holds by reference, alive until the thread is done.
    program.join();
    EXPECT_EQ(returned.load(), 1);
}

TEST(core, a_shutdown_while_paused_parks_the_program_thread) {
    flags_reset();
    paused.store(1);
    // Detached because a parked thread does not come back, and a join would wait for ever.
    std::thread([] { statement_check(5, 0, nullptr); }).detach();
    platform::sleep_ms(30);
    // Waiting in a pause is not being parked: bit 0 must still be clear.
    EXPECT_EQ(threads_stopped.load() & 1, 0);
    // `paused` is still 1 here, so the waiting thread has to notice the shutdown by itself and not
    // through the end of the pause.
    raise_shutdown_started();
    EXPECT_TRUE(wait_for(threads_stopped, 1, 2000));
}

TEST(core, the_low_memory_array_and_its_video_pages_start_on_a_cache_line) {
    // The mode 13 page and the text memory lie at fixed offsets in it, whole cache lines from its start.
    for (std::size_t offset : {std::size_t{0}, std::size_t{0xA0000}, std::size_t{0xB8000}})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(low_memory + offset) % 64, 0u) << std::hex << offset;
}

TEST(core, variables_are_eight_byte_aligned_and_rounded_up) {
    // The table below takes 64 bytes in all, well within 1024. No second block is started, so the
    // addresses can be predicted from the first.
    variable_pool_init(1024);
    const auto start = variable_pool_inspect();
    struct alloc_case {
        int32_t size;
        std::ptrdiff_t advance;
    };
    // Sizes go up to the next multiple of 8, so 9 takes 16 and 17 takes 24. Zero and negative
    // sizes take nothing: the call still returns the current position, and the request after it
    // gets the same address.
    const alloc_case cases[] = {{1, 8}, {8, 8}, {9, 16}, {0, 0}, {4, 8}, {-5, 0}, {17, 24}};
    uint8_t* expected = start.next;
    for (const auto& c : cases) {
        auto* p = static_cast<uint8_t*>(variable_alloc(c.size));
        EXPECT_EQ(p, expected) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        expected += c.advance;
        EXPECT_EQ(variable_pool_inspect().next, expected);
    }
}

TEST(core, a_full_pool_starts_a_larger_block_and_keeps_the_old_one) {
    // With 64 bytes, the first request of 56 leaves exactly 8. The next one would fit to the byte,
    // yet it must already open a new block: reaching the end counts as full.
    variable_pool_init(64);
    auto* first = static_cast<uint64_t*>(variable_alloc(56));
    *first = 0x1122334455667788u;
    const auto before = variable_pool_inspect();
    // 56 + 8 reaches the end exactly: the new block is 8 + 2 × 64 bytes and the storage is its start.
    auto* second = static_cast<uint8_t*>(variable_alloc(8));
    const auto after = variable_pool_inspect();
    EXPECT_NE(after.base, before.base);
    EXPECT_EQ(second, after.base);
    EXPECT_EQ(after.block_size, 8u + 2 * 64);
    EXPECT_EQ(after.next, after.base + 8);
    EXPECT_EQ(after.end, after.base + after.block_size);
    // Variables handed out earlier keep their addresses and contents, so the old block may be
    // neither moved nor freed when a new one starts.
    EXPECT_EQ(*first, 0x1122334455667788u);
    // A request larger than the whole block gets a block of its own size plus twice the old one.
    auto* big = static_cast<uint8_t*>(variable_alloc(1000));
    // The old block is 8 + 2 × 64 = 136 bytes, so this one is 1000 + 2 × 136 = 1272.
    EXPECT_EQ(variable_pool_inspect().block_size, 1000u + 2 * (8u + 2 * 64));
    EXPECT_EQ(big, variable_pool_inspect().base);
    // Puts the default block size back, so later tests do not run on the tiny pool.
    variable_pool_init();
    EXPECT_EQ(variable_pool_inspect().block_size, 1048576u);
}

TEST(core, the_command_line_joins_arguments_with_single_spaces) {
    struct join_case {
        std::vector<const char*> argv;
        const char* joined;
    };
    // The program's own name is left out. Arguments are neither quoted nor trimmed, so "b c"
    // cannot be told from two arguments afterwards, and an empty argument still brings its
    // separator, which gives " x".
    const join_case cases[] = {{{"prog"}, ""},
                               {{"prog", "a"}, "a"},
                               {{"prog", "a", "b c"}, "a b c"},
                               {{"prog", "", "x"}, " x"},
                               {{"prog", "  two  "}, "  two  "},
                               {{"prog", "\xff\xfe", "z"}, "\xff\xfe z"}};
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // The cast only fits argv's type. These are string literals, so join_arguments must not
        // write through the pointers.
        for (const char* a : c.argv)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(join_arguments(int(argv.size()), argv.data()), c.joined);
    }
    std::vector<char*> argv = {const_cast<char*>("prog"), const_cast<char*>("one"), const_cast<char*>("two")};
    set_program_arguments(3, argv.data());
    EXPECT_EQ(command_line(), "one two");
    EXPECT_EQ(program_argc(), 3);
    // The very same pointer comes back, so the array is not copied and must live as long as
    // program_argv() is used.
    EXPECT_EQ(program_argv(), argv.data());
}

TEST(core, the_executable_folder_is_cut_at_the_last_separator) {
    struct folder_case {
        const char* path;
        const char* folder;
    };
    // A slash or backslash is cut off together with the name, while a colon is kept: "a/b:c" gives
    // "a/b:". A path without a separator comes back whole, and "/zantrel" gives an empty folder,
    // not "/".
    const folder_case cases[] = {{"/usr/local/bin/zantrel", "/usr/local/bin"},
                                 {"C:\\Games\\zantrel.exe", "C:\\Games"},
                                 {"C:zantrel.exe", "C:"},
                                 {"zantrel", "zantrel"},
                                 {"/zantrel", ""},
                                 {"a/b:c", "a/b:"},
                                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(executable_folder(c.path), c.folder) << c.path;
}

TEST(core, the_hand_over_marker_is_recognised_and_stripped_with_the_space_before_it) {
    const std::string marker = "(unique-tag:=/@*$+-)chain123.tmp";
    // The tag takes 20 characters and the file name 12. The length guards the rows below, which
    // are built from this string.
    ASSERT_EQ(marker.size(), 32u);
    struct marker_case {
        std::string command_line;
        std::string file;
        std::string after;
    };
    // The marker counts only at the end of the line. One space before it goes too if there is one,
    // so "a b " leaves "a b" and "x" stays "x". The near misses, such as one character short,
    // another letter case or letters for digits, leave the text as it was.
    const marker_case cases[] = {
        {"", "", ""},
        {"hello", "", "hello"},
        {marker, "chain123.tmp", ""},
        {"a b " + marker, "chain123.tmp", "a b"},
        {"x" + marker, "chain123.tmp", "x"},
        {"(unique-tag:=/@*$+-)chain123.tm", "", "(unique-tag:=/@*$+-)chain123.tm"},
        {"(unique-tag:=/@*$+-)chain123.TMP", "", "(unique-tag:=/@*$+-)chain123.TMP"},
        {"(unique-tag:=/@*$+-)chainXY.tmp", "", "(unique-tag:=/@*$+-)chainXY.tmp"},
        {"(unique-tag:=/@*$+-)Chain123.tmp", "", "(unique-tag:=/@*$+-)Chain123.tmp"},
        {"a.tmp", "", "a.tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handover_file_name(c.command_line), c.file) << c.command_line;
        // Stripping edits its argument in place, so it works on a copy and the row stays intact
        // for the messages.
        std::string text = c.command_line;
        EXPECT_EQ(strip_handover_marker(text), !c.file.empty());
        EXPECT_EQ(text, c.after);
    }
}

TEST(core, a_file_named_by_the_hand_over_marker_survives_the_check) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "handover_check";
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    // The marker names the file without a folder, so the test moves to where the file lies.
    fs::current_path(folder);
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the check looks.
    std::ofstream("chain777.tmp") << "shared state";
    // Needs a name of its own: argv holds a pointer into this string.
    const std::string argument = "(unique-tag:=/@*$+-)chain777.tmp";
    std::vector<char*> argv = {const_cast<char*>("prog"), const_cast<char*>("data"),
                               const_cast<char*>(argument.c_str())};
    set_program_arguments(3, argv.data());
    chain_handover_check();
    EXPECT_EQ(command_line(), "data");
    EXPECT_EQ(fs::current_path(), folder);
    EXPECT_EQ(slurp("chain777.tmp"), "shared state");
    // Has to come before the removal. Windows does not delete a folder that is a process's current
    // one, and later tests would be left in a folder that is gone.
    fs::current_path(previous);
    fs::remove_all(folder);
}

TEST(core, start_up_registers_the_keyboard_and_the_mouse) {
    // Without this, devices registered earlier in the process would shift the count and the
    // indices expected below.
    device_table_clear();
    register_default_devices();
    ASSERT_EQ(device_count(), 2);
    const device_record* keyboard = device_get(1);
    const device_record* mouse = device_get(2);
    // Must stop the test on null, because the lines below read through both pointers.
    ASSERT_TRUE(keyboard && mouse);
    EXPECT_EQ(keyboard->name, "[KEYBOARD][BUTTON]");
    EXPECT_EQ(keyboard->kind, 2);
    EXPECT_EQ(keyboard->buttons, 512);
    EXPECT_EQ(keyboard->description, "Keyboard");
    EXPECT_EQ(keyboard->state_size, 520u);
    EXPECT_EQ(mouse->name, "[MOUSE][BUTTON][AXIS][WHEEL]");
    EXPECT_EQ(mouse->kind, 3);
    EXPECT_EQ(mouse->state_size, 32u);
    EXPECT_EQ(mouse->description, "Mouse");
    for (const device_record* d : {keyboard, mouse}) {
        EXPECT_TRUE(d->used);
        EXPECT_EQ(d->history_count, 2);
        EXPECT_EQ(d->history_capacity, 2);
        // Both states lie one after the other in a single buffer: 2 × 520 = 1040 bytes for the
        // keyboard and 2 × 32 = 64 for the mouse.
        EXPECT_EQ(d->history.size(), d->state_size * 2);
        for (uint8_t byte : d->history)
            ASSERT_EQ(byte, 0);
    }
    // Indices start at 1, so with two devices both 0 and 3 are out of range and give null.
    EXPECT_EQ(device_get(3), nullptr);
    EXPECT_EQ(device_get(0), nullptr);
}

TEST(core, key_trap_slots_get_their_fixed_codes) {
    traps_init();
    // Slots 1 and 10 differ by nine in the high byte: 0x3B + 9 = 0x44. Slots 0 and 15 have no
    // fixed code and give 0.
    EXPECT_EQ(key_trap_code(1), 0x3B00);
    EXPECT_EQ(key_trap_code(10), 0x4400);
    EXPECT_EQ(key_trap_code(11), 0x4800);
    EXPECT_EQ(key_trap_code(14), 0x5000);
    EXPECT_EQ(key_trap_code(30), 0x8500);
    EXPECT_EQ(key_trap_code(31), 0x8600);
    EXPECT_EQ(key_trap_code(0), 0);
    EXPECT_EQ(key_trap_code(15), 0);
    // After traps_init the timer's record exists but is switched off; the two flags are separate.
    EXPECT_TRUE(timer_trap_record().present);
    EXPECT_FALSE(timer_trap_record().on);
}

// The program's own division: the processor's fault where it traps, the runtime's check elsewhere.
int divide_for_real(int a, int b) {
    return integer_quotient(a, b);
}

// Runs the division in a child with a recording box, which must show the critical "Division by zero".
void expect_division_box(int32_t (*divide)(int32_t, int32_t), int32_t a, int32_t b, const std::string& form) {
    const std::string record = own_temp_file("division_box.txt");
    // One test calls this helper several times under the same file name, so the record of the call
    // before must go.
    std::remove(record.c_str());
    // The set-up is done inside the statement and so stays in the child. The operands and the
    // result pass through volatile variables, or the compiler could work out the division
    // beforehand or drop it as unused, and nothing would fault.
    EXPECT_EXIT(
        {
            platform::set_message_box_backend(
                [&](const std::string& text, const std::string& caption, uint32_t style) {
                    std::ofstream(record, std::ios::binary) << caption << '|' << text << '|' << style;
                    return platform::answer_ok;
                });
            floating_point_setup();
            volatile int32_t dividend = a;
            volatile int32_t divisor = b;
            volatile int32_t result = divide(dividend, divisor);
            (void)result;
        },
        ::testing::ExitedWithCode(0), "")
        << form << ' ' << a << " / " << b;
    EXPECT_EQ(slurp(record), "Critical Error|Division by zero|4096") << form << ' ' << a << " / " << b;
}

TEST(core, an_integer_division_by_zero_shows_the_critical_box_and_exits_with_zero) {
    expect_division_box(divide_for_real, 7, 0, "the program's");
}

// Both forms on every processor: the one this processor uses, and the checked one that aarch64 uses,
// so that the check is proved on x86 too. INT32_MIN / -1 faults on x86 as a zero divisor does.
TEST(core, both_forms_of_the_integer_division_fault_alike_and_otherwise_truncate_toward_zero) {
    struct form {
        const char* name;
        int32_t (*divide)(int32_t, int32_t);
    };
    for (const form& f : {form{"own", integer_quotient}, form{"checked", integer_quotient_checked}}) {
        // INT32_MIN / -1 would be 2147483648, one more than an int32_t can hold, and must end in
        // the same box as a zero divisor. 0 / 0 shows that a zero dividend is no way round the
        // fault.
        for (const auto& [a, b] : {std::pair{7, 0}, std::pair{INT32_MIN, -1}, std::pair{0, 0}})
            expect_division_box(f.divide, a, b, f.name);
        // Truncation shows in -7 / 2, which is -3 where rounding down would give -4. INT32_MIN / 1
        // and INT32_MAX / -1 are the neighbours of the faulting pair: their quotients fit, so a
        // check that tests only one of the two operands would wrongly refuse them.
        const struct {
            int32_t a, b, quotient;
        } cases[] = {{7, 2, 3},   {-7, 2, -3}, {7, -2, -3}, {-7, -2, 3},       {INT32_MIN, 1, INT32_MIN},
                     {INT32_MAX, -1, -INT32_MAX}, {INT32_MIN, 2, -1073741824}, {0, -5, 0}};
        for (const auto& c : cases)
            EXPECT_EQ(f.divide(c.a, c.b), c.quotient) << f.name << ' ' << c.a << " / " << c.b;
    }
}
