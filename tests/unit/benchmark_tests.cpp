// Tests of the main module's measured loop: the fast forms of its arithmetic give bit for bit the results
// of the extended-precision forms they replace, and the loop counted in a register with planned lines and
// reads leaves exactly what the plain loop leaves, over many random scenes and events.
#include "loop_arithmetic.h"
#include "measured_loop.h"

#include "core/errors.h"
#include "core/flags.h"
#include "draw/coordinates.h"
#include "draw/plain_path.h"
#include "draw/row_fill.h"
#include "platform/precision.h"
#include "surfaces/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zantrel;

namespace {

// Random floats of every exponent and sign, including subnormals and infinities.
float random_float(std::mt19937_64& rng) {
    return std::bit_cast<float>(static_cast<uint32_t>(rng()));
}

template <typename T> bool same_bits(T a, T b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

std::vector<float> edge_floats() {
    return {0.0f,
            -0.0f,
            1.0f,
            -1.0f,
            50.0f,
            120.0f,
            121.0f,
            100000.0f,
            100001.0f,
            16777216.0f,
            16777217.0f,
            -16777216.0f,
            9007199254740992.0f,
            18446744073709551616.0f,
            3.4028235e38f,
            -3.4028235e38f,
            1.17549435e-38f,
            1.4e-45f,
            INFINITY,
            -INFINITY,
            0.1f,
            0.5f,
            1.5f,
            2.5f,
            -0.5f};
}

} // namespace

TEST(benchmark, single_sum_equals_the_extended_sum_rounded_to_single) {
    platform::set_extended_precision();
    std::mt19937_64 rng(20261213);
    for (float a : edge_floats())
        for (float b : edge_floats())
            EXPECT_TRUE(same_bits(single_sum(a, b), single_sum_extended(a, b))) << a << " " << b;
    for (int i = 0; i < 2000000; ++i) {
        const float a = random_float(rng);
        // Half the cases with operands of nearby size, where rounding is decided.
        const int exponent = std::isfinite(a) && a != 0 ? std::ilogb(a) : 0;
        const float b = i % 2 ? random_float(rng)
                              : std::ldexp(static_cast<float>(rng() % 4096) + 0.5f, exponent - 11);
        ASSERT_TRUE(same_bits(single_sum(a, b), single_sum_extended(a, b))) << a << " " << b;
    }
}

TEST(benchmark, next_count_equals_the_extended_next_count) {
    platform::set_extended_precision();
    std::mt19937_64 rng(13122026);
    std::vector<double> steps = {1.0, 0.5, -1.0, 0.1, 3.0};
    for (double step : steps)
        for (float v : edge_floats())
            EXPECT_TRUE(same_bits(next_count(v, step), next_count_extended(v, step))) << v;
    for (int i = 0; i < 2000000; ++i) {
        const float v = random_float(rng);
        ASSERT_TRUE(same_bits(next_count(v, 1.0), next_count_extended(v, 1.0))) << v;
        const float counted = static_cast<float>(rng() % 200000000);
        ASSERT_TRUE(same_bits(next_count(counted, 1.0), next_count_extended(counted, 1.0))) << counted;
    }
}

TEST(benchmark, every_whole_count_below_the_limit_counts_on_exactly) {
    platform::set_extended_precision();
    // The register-counted loop stands for: v = counter rounded to single, counter = v + 1 in extended
    // precision rounded to double, for every count it can reach.
    for (int32_t i = 1; i < static_cast<int32_t>(whole_count_limit); ++i) {
        const float v = static_cast<float>(static_cast<double>(i));
        ASSERT_EQ(static_cast<double>(v), static_cast<double>(i)) << i;
        ASSERT_TRUE(same_bits(next_count_extended(v, 1.0), static_cast<double>(i) + 1.0)) << i;
        ASSERT_TRUE(same_bits(next_count(v, 1.0), static_cast<double>(i) + 1.0)) << i;
    }
    // Past the limit single precision can no longer hold the next count: the plain loop stalls there.
    const float top = static_cast<float>(whole_count_limit);
    EXPECT_EQ(static_cast<float>(next_count_extended(top, 1.0)), top);
    // The sweep's y for every line number it reaches is j + 50 itself, and so is its row.
    for (int32_t j = 1; j <= 121; ++j) {
        const float y = single_sum_extended(static_cast<float>(j), 50.0f);
        ASSERT_TRUE(same_bits(y, static_cast<float>(j + 50))) << j;
        ASSERT_EQ(round_nearest(y), j + 50) << j;
    }
}

namespace {

// Which statement end a check came at: the statement and the loop variables as they stood. Within one run
// no two statement ends share it, for the pass number only grows and each sweep's line numbers with it.
struct statement_end_place {
    int32_t line;
    uint32_t pass_no;
    uint32_t line_no;
    bool operator==(const statement_end_place&) const = default;
};

// How events reach the loop in a run.
enum class event_source {
    checks,    // only the stand-in for statement_check raises them, for the next statement end
    raiser,    // besides, another thread raises event_pending at random moments, as the window thread does
    replaying, // event_pending is always set, and the stand-in acts only at the places a raiser run checked
};

// One random run of the measured loop: the surfaces it draws on, the variables it starts from, and a
// stand-in for statement_check that records every call with the variables and last point as they stand
// then, and, from the same seed, does what another thread or the user might have caused meanwhile: answer
// an error, raise one, keep the event pending, or select another destination or source and change a view
// port (as no real statement_check does, so that planning again after a check is put to the test).
struct loop_scene {
    std::mt19937 rng;
    event_source events = event_source::checks;
    std::vector<int32_t> surfaces;
    std::vector<std::vector<uint8_t>> stores; // element stores placed off a cache line, kept for the run
    std::vector<std::string> log;
    std::vector<statement_end_place> places;                  // where each logged check came
    const std::vector<statement_end_place>* replay = nullptr; // replaying: the places to act at
    std::size_t replayed = 0;
    const float* watched[3] = {}; // pass_no, line_no, pixel_value, as the loop left them at each check

    int32_t keep_pending = 250; // per mille of checks after which the event stays pending
    int32_t reselect = 8;       // percent of checks that select another destination or source
    bool pass_start_changes = false; // the check at a pass's start changes what the sweeps draw on

    explicit loop_scene(uint32_t seed) : rng(seed) {
        // Some runs see a few events near the start, others an event at nearly every statement end.
        static const int32_t keep[] = {250, 850, 970, 995};
        keep_pending = keep[between(0, 3)];
        reselect = between(1, 20);
        pass_start_changes = chance(25);
    }
    int32_t between(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
    bool chance(int32_t percent) { return between(0, 99) < percent; }

    // A one-byte graphics surface: mostly as surface_create makes it, on a cache line, and otherwise over
    // a store of the scene's that starts 1 to 63 bytes past one, so that a fast path that silently needs
    // the placement surface_create gives is caught.
    int32_t byte_surface(int32_t width, int32_t height, int32_t mode) {
        if (chance(60)) return surface_create(width, height, mode);
        const std::size_t offset = static_cast<std::size_t>(between(1, 63));
        std::vector<uint8_t>& store = stores.emplace_back(std::size_t(width) * height + 2 * 64);
        const std::size_t to_line = (64 - reinterpret_cast<uintptr_t>(store.data()) % 64) % 64;
        return surface_create_over(store.data() + to_line + offset, width, height, mode);
    }

    void make_surfaces() {
        flags_reset();
        surface_registry_init();
        stores.clear();
        surfaces = {byte_surface(640, 200, 2), byte_surface(between(1, 700), between(1, 230), 2),
                    byte_surface(between(1, 700), between(1, 230), between(0, 1) ? 1 : 13),
                    surface_create(80, 25, 0), surface_create(between(1, 64), between(40, 200), 32)};
        for (int32_t index : surfaces) {
            ASSERT_GT(index, 0);
            surface& s = *surface_at(index);
            const std::size_t bytes = std::size_t(s.width) * s.height * s.pixel_bytes;
            auto* p = static_cast<uint8_t*>(s.pixels);
            for (std::size_t i = 0; i < bytes; ++i)
                p[i] = static_cast<uint8_t>(rng());
            if (s.pixel_bytes == 1)
                for (std::size_t i = 0; i < bytes; ++i)
                    p[i] &= static_cast<uint8_t>(s.colour_mask);
            if (!s.is_text) reshape(s);
        }
        select(true);
        select(false);
    }
    void reshape(surface& s) {
        if (chance(50)) return;
        // Mostly view ports that still hold the read column and some of the swept rows.
        s.clip_left = chance(70) ? std::min(between(0, 2), s.width - 1) : between(0, s.width - 1);
        s.clip_right = chance(50) ? s.width - 1 : between(s.clip_left, s.width - 1);
        s.clip_top = chance(70) ? std::min(between(0, 120), s.height - 1) : between(0, s.height - 1);
        s.clip_bottom = chance(50) ? s.height - 1 : between(s.clip_top, s.height - 1);
        s.coord_mode = coordinate_mode(chance(70) ? 0 : between(1, 2));
        s.view_origin_x = between(-5, 5);
        s.view_origin_y = between(-60, 5);
        s.scale_x = chance(50) ? 1.0f : 0.5f;
        s.scale_y = chance(50) ? 1.0f : -1.5f;
        s.shift_x = static_cast<float>(between(-3, 3));
        s.shift_y = static_cast<float>(between(-80, 80));
    }
    void select(bool destination) {
        const int32_t index = surfaces[chance(60) ? 0 : between(0, int32_t(surfaces.size()) - 1)];
        if (destination)
            select_destination(-index);
        else
            select_source(-index);
    }
    // A runtime error number that is not critical (a critical one would end the test process).
    int32_t error_number() {
        static const int32_t numbers[] = {5, 6, 7, 9, 13, 51, 52, 76};
        return numbers[between(0, 7)];
    }
    void on_check(int32_t line) {
        const statement_end_place place{line, std::bit_cast<uint32_t>(*watched[0]),
                                        std::bit_cast<uint32_t>(*watched[1])};
        if (events == event_source::replaying) {
            // Every statement end comes here; the others are as if event_pending had been clear there.
            if (replayed == replay->size() || !((*replay)[replayed] == place)) return;
            ++replayed;
        }
        event_pending.store(0);
        places.push_back(place);
        std::ostringstream entry;
        entry << line << ":" << pending_error.load();
        for (const float* v : watched)
            entry << "," << std::bit_cast<uint32_t>(*v);
        const surface& d = *registry.destination;
        entry << "," << std::bit_cast<uint32_t>(d.last_x) << "," << std::bit_cast<uint32_t>(d.last_y) << ","
              << d.last_colour;
        log.push_back(entry.str());
        if (pending_error.load() != 0 && chance(80)) pending_error.store(0); // answered Yes
        if (chance(10)) raise_error(error_number());
        if (between(0, 999) < keep_pending) event_pending.store(1);
        if (chance(reselect)) select(chance(50));
        if (chance(5)) reshape(*registry.destination);
        if (pass_start_changes && line == 9) {
            // Another surface or view port, mostly with nothing left pending: the sweeps that follow must
            // not draw by what they planned before.
            if (chance(50))
                select(chance(50));
            else
                reshape(*registry.destination);
            if (chance(70)) event_pending.store(0);
        }
        if (events == event_source::replaying) event_pending.store(1);
    }
};

loop_scene* current_scene = nullptr;

void recording_check(int32_t line, int32_t, const char*) {
    current_scene->on_check(line);
}

// Everything a run leaves that anyone could see: the record of statement ends, the variables, the error
// state, and every surface's pixels, last point and last colour. A raiser run has many more passes, so
// that the raiser meets the loop between statement ends; its places are returned for the replay, and the
// event state it ends with, which depends on the raiser's timing, is left out.
struct loop_run {
    std::string seen;
    std::vector<statement_end_place> places;
};

loop_run run_loop(uint32_t seed, bool plain, event_source events = event_source::checks,
                  const std::vector<statement_end_place>* replay = nullptr) {
    loop_scene scene(seed);
    scene.events = events;
    scene.replay = replay;
    current_scene = &scene;
    force_plain_loops(plain);
    force_plain_drawing(plain);
    scene.make_surfaces();
    static const float pass_counts[] = {0.0f, 1.0f, 1.0f, 2.0f, 3.0f, 1.5f, 2.999f, -1.0f, 0.999f};
    float pass_count = pass_counts[scene.between(0, 8)];
    if (events != event_source::checks) pass_count = static_cast<float>(scene.between(10, 30));
    float pass_no = static_cast<float>(scene.between(-3, 5)) * 0.5f;
    float line_no = static_cast<float>(scene.between(100, 125));
    float pixel_value = 7.0f;
    scene.watched[0] = &pass_no;
    scene.watched[1] = &line_no;
    scene.watched[2] = &pixel_value;
    if (scene.chance(50) || events == event_source::replaying) event_pending.store(1);
    if (scene.chance(10)) raise_error(scene.error_number());

    std::atomic<bool> running{true}, raising{false};
    std::thread raiser;
    if (events == event_source::raiser) {
        raiser = std::thread([&running, &raising, seed] {
            std::mt19937 pauses(seed);
            raising.store(true);
            while (running.load()) {
                const uint32_t pause = pauses() % 20000;
                for (uint32_t spin = 0; spin < pause && running.load(std::memory_order_relaxed); ++spin)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                event_pending.store(1);
            }
        });
        while (!raising.load())
            std::this_thread::yield();
    }
    measured_passes({&pass_count, &pass_no, &line_no, &pixel_value}, recording_check);
    if (raiser.joinable()) {
        running.store(false);
        raiser.join();
    }
    force_plain_loops(false);
    force_plain_drawing(false);
    current_scene = nullptr;

    std::ostringstream out;
    out << "checks";
    for (const auto& entry : scene.log)
        out << " " << entry;
    out << "\nvariables " << std::bit_cast<uint32_t>(pass_no) << " " << std::bit_cast<uint32_t>(line_no)
        << " " << std::bit_cast<uint32_t>(pixel_value) << "\nerror " << pending_error.load();
    if (events == event_source::checks) out << " event " << event_pending.load();
    out << "\n";
    for (int32_t index : scene.surfaces) {
        const surface& s = *surface_at(index);
        const std::size_t bytes = std::size_t(s.width) * s.height * s.pixel_bytes;
        uint64_t hash = 1469598103934665603ull;
        for (std::size_t i = 0; i < bytes; ++i)
            hash = (hash ^ static_cast<const uint8_t*>(s.pixels)[i]) * 1099511628211ull;
        out << "surface " << index << " pixels " << hash << " last " << std::bit_cast<uint32_t>(s.last_x)
            << "," << std::bit_cast<uint32_t>(s.last_y) << " colour " << s.last_colour << "\n";
    }
    flags_reset();
    return {out.str(), scene.places};
}

// Checks in a run that came between two statements of a line's row with none at the statement before:
// an event that arrived while the row was being done.
int32_t checks_within_a_row(const std::vector<statement_end_place>& places) {
    int32_t n = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const int32_t line = places[i].line;
        if (line == 9 || line == 10 || line == 13) continue;
        const statement_end_place before{line - 1, places[i].pass_no, places[i].line_no};
        n += i == 0 || !(places[i - 1] == before);
    }
    return n;
}

} // namespace

TEST(benchmark, the_counted_loop_with_planned_lines_leaves_exactly_what_the_plain_loop_leaves) {
    // Every store width this processor runs, each forced in turn; most runs for the widest, which the
    // program uses.
    for (int32_t store_bytes : {store_bytes_sse2, store_bytes_avx2, store_bytes_avx512}) {
        if (!force_store_width(store_bytes)) continue;
        SCOPED_TRACE(std::to_string(store_bytes) + "-byte stores");
        std::mt19937 seeds(14122026 + store_bytes);
        const int32_t runs = store_bytes == widest_store_bytes() ? 400 : 100;
        int32_t checked_runs = 0;
        for (int32_t run = 0; run < runs; ++run) {
            const uint32_t seed = static_cast<uint32_t>(seeds());
            const std::string fast = run_loop(seed, false).seen;
            const std::string plain = run_loop(seed, true).seen;
            ASSERT_EQ(fast, plain) << "seed " << seed;
            checked_runs += fast.find("checks ") != std::string::npos;
        }
        // Enough runs met events for the comparison to have covered the statement ends.
        EXPECT_GT(checked_runs, runs / 4);
    }
    EXPECT_TRUE(force_store_width(widest_store_bytes()));
}

TEST(benchmark, a_store_width_the_processor_lacks_is_refused) {
    EXPECT_FALSE(force_store_width(8));
    EXPECT_FALSE(force_store_width(128));
    EXPECT_TRUE(force_store_width(store_bytes_sse2));
    EXPECT_EQ(force_store_width(store_bytes_avx512), widest_store_bytes() == store_bytes_avx512);
    EXPECT_TRUE(force_store_width(widest_store_bytes()));
}

TEST(benchmark, events_arriving_from_another_thread_meet_the_counted_loop_as_they_meet_the_plain_loop) {
    // The counted loop holds the variables and the last point in registers between statement ends and
    // stores them when it stops; a run with a raiser must leave at each check it made, and at its end,
    // exactly what the plain loop leaves with the events arriving at those same statement ends.
    for (int32_t store_bytes : {store_bytes_sse2, store_bytes_avx2, store_bytes_avx512}) {
        if (!force_store_width(store_bytes)) continue;
        SCOPED_TRACE(std::to_string(store_bytes) + "-byte stores");
        std::mt19937 seeds(15122026 + store_bytes);
        // Runs until the raiser has met the loop between the statements of a row (where a run in registers
        // stops) often enough, however the machine's load schedules the two threads.
        int32_t runs = 0, within_rows = 0;
        for (; runs < 800 && within_rows < 25; ++runs) {
            const uint32_t seed = static_cast<uint32_t>(seeds());
            const loop_run fast = run_loop(seed, false, event_source::raiser);
            const loop_run plain = run_loop(seed, true, event_source::replaying, &fast.places);
            ASSERT_EQ(fast.seen, plain.seen) << "seed " << seed;
            within_rows += checks_within_a_row(fast.places);
        }
        EXPECT_GE(within_rows, 25) << "after " << runs << " runs";
    }
    EXPECT_TRUE(force_store_width(widest_store_bytes()));
}

namespace {
// A fresh 640 x 200 two-colour screen, the destination and source of drawing as the program's is; its index.
int32_t program_screen_for_test() {
    flags_reset();
    surface_registry_init();
    const int32_t screen = surface_create(640, 200, 2);
    select_destination(-screen);
    select_source(-screen);
    return screen;
}

// Runs the program's loop for one pass with the stack pointer moved down by `offset` bytes first: a
// 32- or 64-byte vector kept on the stack with an aligned move faults at one of the offsets 16, 32 and
// 48 whatever alignment the caller's frame happens to have (GCC cannot realign the stack on Win64).
[[gnu::noinline]] float one_pass_at_stack_offset(int32_t offset) {
    volatile char* pad = static_cast<volatile char*>(__builtin_alloca(std::size_t(offset) + 1));
    pad[0] = 0;
    program_screen_for_test();
    float pass_count = 1.0f, pass_no = 0.0f, line_no = 0.0f, pixel_value = 9.0f;
    measured_passes({&pass_count, &pass_no, &line_no, &pixel_value});
    return line_no + pad[0];
}
} // namespace

TEST(benchmark, every_store_width_runs_whatever_the_alignment_of_the_stack) {
    for (int32_t store_bytes : {store_bytes_sse2, store_bytes_avx2, store_bytes_avx512}) {
        if (!force_store_width(store_bytes)) continue;
        for (int32_t offset : {0, 16, 32, 48})
            EXPECT_EQ(one_pass_at_stack_offset(offset), 121.0f) << store_bytes << "-byte stores, offset " << offset;
    }
    EXPECT_TRUE(force_store_width(widest_store_bytes()));
}

TEST(benchmark, the_measured_loop_draws_erases_and_ends_as_the_program_expects) {
    const int32_t screen = program_screen_for_test();
    float pass_count = 3.0f, pass_no = 0.0f, line_no = 0.0f, pixel_value = 9.0f;
    measured_passes({&pass_count, &pass_no, &line_no, &pixel_value});
    const surface& s = *surface_at(screen);
    EXPECT_EQ(pass_no, 4.0f);
    EXPECT_EQ(line_no, 121.0f);
    EXPECT_EQ(pixel_value, 0.0f); // the last read follows the last erase
    EXPECT_EQ(s.last_x, 640.0f);
    EXPECT_EQ(s.last_y, 170.0f);
    EXPECT_EQ(s.last_colour, 0u);
    for (int32_t i = 0; i < 640 * 200; ++i)
        ASSERT_EQ(static_cast<const uint8_t*>(s.pixels)[i], 0) << i;
    EXPECT_EQ(pending_error.load(), 0u);
}
