// Presentation: puts the newest frame into the window through OpenGL on every redraw that has something
// new, keeps the window the size of the frame, and carries out the full-screen requests. Window thread.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

// Start-up: forgets every cached OpenGL state.
void presentation_init();
// freeglut display callback: draws the newest frame when anything changed.
void display_handler();
// freeglut timer callback: asks for a redraw about every 16 ms.
void refresh_timer(int value);
// freeglut reshape callback: records the new client size and forces the next redraw.
void reshape_handler(int width, int height);

// 1: the refresh timer asks for a redraw on every tick, so that every production call redraws the frame
// on show even when nothing new is there. 0 (the default): a redraw is asked for only when there is a new
// frame, a full-screen request, a reshape, an unswapped picture or a redraw the window system asked for;
// the window shows the same either way, at a fraction of the processor time.
extern std::atomic<int32_t> redraw_unchanged_frames;

} // namespace zantrel
