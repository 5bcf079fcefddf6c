// The window library as the display floor includes it, in the web build: Emscripten's GLUT, which has
// the classic entry points, and the few of freeglut's own that the window layer uses, supplied by the
// web backend (web_window_library.cpp) on top of the page.
#pragma once
#include <GL/glut.h>

#include <cstdarg>

// freeglut's option names and values as the window layer passes them.
#define GLUT_ACTION_ON_WINDOW_CLOSE 0x01F9
#define GLUT_ACTION_CONTINUE_EXECUTION 2

extern "C" {
// Only the close action is known; a page's "window" is never destroyed by the library, so the program
// always continues after a close request.
void glutSetOption(GLenum what, int value);
// Called when the page is being left: the window's close request.
void glutCloseFunc(void (*callback)());
// Called when the window cannot be made (no WebGL context), with the library's account of why.
void glutInitErrorFunc(void (*callback)(const char* format, va_list arguments));
}
