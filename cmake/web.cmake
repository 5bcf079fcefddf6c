# The WebAssembly build (configured with emcmake): what the browser gives in place of X11, OpenGL, GLU,
# freeglut and GLEW. The runtime's threads are pthreads on Web Workers, so every object is built for
# shared memory; the window library is Emscripten's GLUT with its fixed-function GL emulated on WebGL 1,
# completed by the web backend of the platform floor (runtime/platform/web/include holds the window
# library's headers as the display floor includes them).

# Every object shares one memory between the workers: atomics and bulk memory in all of them.
add_compile_options(-pthread)
add_link_options(-pthread)
# WebAssembly's 128-bit vectors: the row fills' 16-byte stores are single v128 stores rather than
# scalar ones (every browser the page is for has them: Chromium 91, Firefox 89, Safari 16.4). Bulk memory
# (memory.fill and memory.copy for memset and memcpy) comes with -pthread.
add_compile_options(-msimd128)
add_link_options(-msimd128)
# The two C++20 pieces Debian's Emscripten's C++ library lacks (std::atomic_ref, floating-point to_chars).
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/runtime/platform/web/toolchain/libcxx_gaps.h")

# The window library's headers as the display floor includes them (GL/freeglut.h, GL/glew.h), on top of
# Emscripten's own; the entry points Emscripten's GLUT lacks come from the web backend.
add_library(zantrel_web_gl INTERFACE)
target_include_directories(zantrel_web_gl BEFORE INTERFACE ${PROJECT_SOURCE_DIR}/runtime/platform/web/include)
target_link_options(zantrel_web_gl INTERFACE -lGL -lglut -sLEGACY_GL_EMULATION=1)
add_library(OpenGL::GL ALIAS zantrel_web_gl)
add_library(OpenGL::GLU ALIAS zantrel_web_gl)
add_library(GLUT::GLUT ALIAS zantrel_web_gl)
add_library(GLEW::GLEW ALIAS zantrel_web_gl)

# How a program of the runtime is linked for the page (packaging/web): a .js loader with its .wasm and
# worker script, the page being our own. The program, timer and housekeeping threads come from workers
# made while the page loads, so no thread start ever waits for a worker to be made on the main thread,
# which would have to return to the browser first.
set(ZANTREL_WEB_LINK_OPTIONS
  -sPTHREAD_POOL_SIZE=4
  -sINITIAL_MEMORY=64MB
  -sALLOW_MEMORY_GROWTH=0
  -sENVIRONMENT=web,worker
  -sEXIT_RUNTIME=0
  -sTOTAL_STACK=1MB
  -sDEFAULT_PTHREAD_STACK_SIZE=1MB
  -sEXPORTED_FUNCTIONS=_main
  --js-library=${PROJECT_SOURCE_DIR}/runtime/platform/web/web_page.js
)
function(zantrel_web_program target)
  target_link_options(${target} PRIVATE ${ZANTREL_WEB_LINK_OPTIONS})
  set_target_properties(${target} PROPERTIES SUFFIX ".js"
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/runtime/platform/web/web_page.js)
endfunction()
