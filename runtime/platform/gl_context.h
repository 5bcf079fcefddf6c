// Whether the window's OpenGL context can be drawn with. Some systems take a context away while the
// program runs (a browser does on a GPU reset, or to save memory in a tab in the background) and may give
// it back later with every object in it gone. The backend that learns of it says so here, from the window
// thread; presentation asks before it draws, and makes its objects again once the context is back.
// Systems whose contexts stay never call the two reports: the context is always there.
#pragma once
#include <cstdint>

namespace zantrel::platform {

// True from a loss until the context is back.
bool gl_context_lost();
// How many times the context came back after a loss; a change means every OpenGL object is gone.
uint32_t gl_context_restores();

// The backend's reports.
void gl_context_report_lost();
void gl_context_report_restored();

} // namespace zantrel::platform
