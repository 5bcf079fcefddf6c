// GLEW as the display floor includes it, in the web build: Emscripten's, whose entry points are WebGL's,
// with one difference made good: WebGL 1 takes no BGRA pixels, so 2D texture uploads go through the web
// backend (web_gl_upload.cpp), which hands BGRA bytes on in WebGL's RGBA order. Every other upload is
// passed on as it is.
#pragma once
#include_next <GL/glew.h>

extern "C" void zantrel_web_tex_image_2d(GLenum target, GLint level, GLint internal_format, GLsizei width,
                                         GLsizei height, GLint border, GLenum format, GLenum type,
                                         const void* pixels);
#define glTexImage2D zantrel_web_tex_image_2d

// The framebuffer-object extension's entry points, which WebGL 1 does not offer under these names: null,
// as GLEW leaves an entry point the driver lacks (the window layer asks GLEW for the extension first).
extern "C" {
extern void (*const zantrel_web_no_blend_func_separate)(GLenum, GLenum, GLenum, GLenum);
extern void (*const zantrel_web_no_bind_framebuffer)(GLenum, GLuint);
extern void (*const zantrel_web_no_delete_framebuffers)(GLsizei, const GLuint*);
}
#undef glBlendFuncSeparateEXT
#undef glBindFramebufferEXT
#undef glDeleteFramebuffersEXT
#define glBlendFuncSeparateEXT zantrel_web_no_blend_func_separate
#define glBindFramebufferEXT zantrel_web_no_bind_framebuffer
#define glDeleteFramebuffersEXT zantrel_web_no_delete_framebuffers
