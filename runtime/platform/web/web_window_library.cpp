// The freeglut entry points the window layer uses that Emscripten's GLUT lacks, on top of the page: the
// close action (a page's canvas is never destroyed, so the program always continues after a close
// request), the close callback (the page being left), the error callback (no WebGL context), the title
// (the page's title), the current window (the canvas, always there), the display-mode check and GLU's
// mipmap build, which WebGL 1 can only do for the image's own level.
#include "platform/web/web_page.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <emscripten/emscripten.h>

#include <cstdarg>

namespace {
void (*close_callback)() = nullptr;
} // namespace

extern "C" void zantrel_web_tex_image_2d(GLenum target, GLint level, GLint internal_format, GLsizei width,
                                         GLsizei height, GLint border, GLenum format, GLenum type,
                                         const void* pixels);

extern "C" {

extern void (*const zantrel_web_no_blend_func_separate)(GLenum, GLenum, GLenum, GLenum);
extern void (*const zantrel_web_no_bind_framebuffer)(GLenum, GLuint);
extern void (*const zantrel_web_no_delete_framebuffers)(GLsizei, const GLuint*);
void (*const zantrel_web_no_blend_func_separate)(GLenum, GLenum, GLenum, GLenum) = nullptr;
void (*const zantrel_web_no_bind_framebuffer)(GLenum, GLuint) = nullptr;
void (*const zantrel_web_no_delete_framebuffers)(GLsizei, const GLuint*) = nullptr;

void glutSetOption(GLenum, int) {}

void glutCloseFunc(void (*callback)()) {
    close_callback = callback;
}

void glutInitErrorFunc(void (*)(const char*, va_list)) {}

void glutSetWindowTitle(const char* title) {
    zantrel_web_set_title(title);
}

int glutGetWindow(void) {
    return 1;
}

// Only the display-mode check is asked of it; the context was made with the page's canvas, so any mode
// the window layer asks for is possible once the canvas has one.
int glutGet(GLenum what) {
    constexpr GLenum display_mode_possible = 0x0190;
    if (what == display_mode_possible) return zantrel_web_canvas_prepare();
    return 0;
}

GLint gluBuild2DMipmaps(GLenum target, GLint internal_format, GLsizei width, GLsizei height, GLenum format,
                        GLenum type, const void* data) {
    zantrel_web_tex_image_2d(target, 0, internal_format, width, height, 0, format, type, data);
    return glGetError() == GL_NO_ERROR ? 0 : 1;
}

// The page is being left (web_page.js): the window's close request.
EMSCRIPTEN_KEEPALIVE void zantrel_web_close_requested(void) {
    if (close_callback) close_callback();
}

} // extern "C"
