// Where full screen goes and where the window comes back to, as plain arithmetic on screen rectangles:
// full screen covers the monitor that holds the centre of the window, and leaving it puts the window back
// at the corner it had, at the frame's size.
#pragma once
#include "platform/monitors.h"

#include <cstdint>

namespace zantrel {

// The monitor holding the centre of the client area. Each monitor owns its left and top edges, not its
// right and bottom ones, so a centre on a shared edge belongs to the monitor right of it or below it. Of
// overlapping monitors that hold it, the smallest (the first of equal ones). A centre off every monitor
// goes to the nearest one (the first of equally near ones); with no monitor known the client area itself
// is returned.
platform::screen_rect monitor_holding_centre(const platform::monitor_list& monitors,
                                             const platform::screen_rect& client);

// The client area the window comes back to: the corner it had before full screen, the frame's size.
platform::screen_rect place_to_return_to(const platform::screen_rect& before, int32_t frame_width,
                                         int32_t frame_height);

// The move-resize request that puts the client area at target when it lies inset inside its top-level:
// the top-level's corner and the client's size.
platform::screen_rect request_for_client_area(const platform::screen_rect& target, int32_t inset_x,
                                              int32_t inset_y);

} // namespace zantrel
