// The print engine: text at the destination's cursor with control codes, the right-edge and held-wrap
// rules, line ends that scroll the text window, print zones and the text window itself.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

struct rt_string;

// When set, control bytes are drawn as glyphs (set by an operation the main module never uses).
extern std::atomic<uint8_t> control_chars_off;
// Raised while the soft-key label line prints its labels, so their bytes are drawn as glyphs.
extern std::atomic<uint8_t> raw_print;

// Prints s at the cursor, then a line end when asked. Does not release s; does nothing while an error
// is pending. A null s counts as empty.
void print_string(const rt_string* s, bool line_end);
// Starts a new line first when s would not fit on the rest of the current line.
void print_fit(const rt_string* s);
// Cursor to column 1 of the next row, scrolling the text window up one row at its bottom.
void print_newline();
// Advances to the next 14-column print zone.
void print_zone();
// Confines printing to rows top..bottom (1-based, inclusive) when given, else to all rows; the cursor
// goes to column 1 of the first row. A bad range is error 5 and changes nothing.
void set_text_window(int32_t top, int32_t bottom, bool given);
// Width of s in pixels in the destination's font (characters on a text surface).
int32_t text_pixel_width(const rt_string* s);

} // namespace zantrel
