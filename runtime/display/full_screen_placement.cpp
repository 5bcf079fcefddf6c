// Full-screen placement arithmetic: the monitor of the window's centre, the place it comes back to.
#include "display/full_screen_placement.h"

namespace zantrel {

namespace {
bool inside(int64_t point, int64_t start, int64_t length) {
    return point >= start && point < start + length;
}

// How far a point lies from a span along one axis (0 within it or on its ends).
int64_t distance_outside(int64_t point, int64_t start, int64_t length) {
    if (point < start) return start - point;
    if (point > start + length) return point - (start + length);
    return 0;
}
} // namespace

platform::screen_rect monitor_holding_centre(const platform::monitor_list& monitors,
                                             const platform::screen_rect& client) {
    if (monitors.count <= 0) return client;
    // Doubled coordinates keep the centre of an odd-sized area exact.
    const int64_t centre_x2 = 2 * int64_t(client.x) + client.width;
    const int64_t centre_y2 = 2 * int64_t(client.y) + client.height;
    int32_t holding = -1, nearest = 0;
    int64_t nearest_distance = -1;
    for (int32_t i = 0; i < monitors.count && i < platform::monitors_max; ++i) {
        const platform::screen_rect& m = monitors.rects[i];
        const int64_t x2 = 2 * int64_t(m.x), y2 = 2 * int64_t(m.y);
        const int64_t width2 = 2 * int64_t(m.width), height2 = 2 * int64_t(m.height);
        if (inside(centre_x2, x2, width2) && inside(centre_y2, y2, height2)) {
            // Of monitors that overlap (a mirror, or a monitor laid over a larger one), the smallest: the
            // part every one of them shows.
            const platform::screen_rect& held = monitors.rects[holding < 0 ? i : holding];
            if (holding < 0 || int64_t(m.width) * m.height < int64_t(held.width) * held.height) holding = i;
            continue;
        }
        const int64_t dx = distance_outside(centre_x2, x2, width2);
        const int64_t dy = distance_outside(centre_y2, y2, height2);
        const int64_t distance = dx * dx + dy * dy;
        if (nearest_distance < 0 || distance < nearest_distance) {
            nearest = i;
            nearest_distance = distance;
        }
    }
    return monitors.rects[holding >= 0 ? holding : nearest];
}

platform::screen_rect place_to_return_to(const platform::screen_rect& before, int32_t frame_width,
                                         int32_t frame_height) {
    return {before.x, before.y, frame_width, frame_height};
}

platform::screen_rect request_for_client_area(const platform::screen_rect& target, int32_t inset_x,
                                              int32_t inset_y) {
    return {target.x - inset_x, target.y - inset_y, target.width, target.height};
}

} // namespace zantrel
