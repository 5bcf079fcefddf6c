// The page's side of the web backend (web_page.js, linked into the program's loader): the canvas, its
// keys, the message-box dialog, full screen, the title and the end shown in the page. Each call runs on
// the page's main thread, the window thread; those marked so may be called from any thread and are
// handed to the main thread without waiting.
#pragma once

extern "C" {
// Makes the canvas's WebGL context as the window library will find it (its pixels kept after each
// frame, so they can be read back); 0 when the browser cannot make one.
int zantrel_web_canvas_prepare(void);
// Takes the canvas's keyboard from the window library: key events, a tap as a key press, the page's
// leaving as the window's close request.
void zantrel_web_keys_start(void);
// The GL layer's own objects (its emulation's programs and buffers) made again for a context the browser
// gave back after taking it away.
void zantrel_web_gl_layer_restore(void);
// document.title from the title's bytes (NUL-terminated, one character per byte).
void zantrel_web_set_title(const char* title);
// Asks the browser to put the canvas into full screen, or to leave it.
void zantrel_web_full_screen(int on);
// The screen's size in device pixels.
int zantrel_web_screen_width(void);
int zantrel_web_screen_height(void);
// Any thread: queues a dialog; its answer comes back through zantrel_web_box_answered(id, answer). The
// strings must live until then.
void zantrel_web_show_box(int id, const char* text, const char* caption, int style);
// Any thread: the program's end as the page shows it. Stops every runtime thread, takes away the
// dialogs, keeps the canvas's last picture and writes the status line with the exit code (and `line`,
// when not null).
void zantrel_web_end(int code, const char* line);
}
