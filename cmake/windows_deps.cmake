# Imported targets for the static Windows builds that tools/windows_deps.sh puts in ZANTREL_WINDOWS_DEPS,
# for a build with cmake/mingw-w64-x86_64.cmake:
#
#   win::opengl win::glu win::freeglut win::glew win::gtest win::gtest_main win::gmock win::gmock_main
#   win::benchmark
#
# Each carries what its users must agree on with the library: freeglut's and GLEW's headers declare
# their functions as DLL imports unless FREEGLUT_STATIC and GLEW_STATIC are defined, and GoogleTest was
# built with GTEST_HAS_PTHREAD=0 (on MinGW it uses Windows' own threads whatever the thread model).
# Google Benchmark's header exports its classes from a DLL unless BENCHMARK_STATIC_DEFINE is defined, and
# the library reads the processor's description from the registry through shlwapi.
#
# The names the Linux build finds (OpenGL::GL, OpenGL::GLU, GLUT::GLUT, GLEW::GLEW, GTest::gtest,
# GTest::gtest_main, GTest::gmock, GTest::gmock_main, benchmark::benchmark) are made aliases of these,
# where no target of that name exists yet, so that the same target_link_libraries lines serve both builds.
include_guard(GLOBAL)

if(NOT ZANTREL_WINDOWS_DEPS)
  message(FATAL_ERROR "ZANTREL_WINDOWS_DEPS is not set: pass -DZANTREL_WINDOWS_DEPS=$(tools/windows_deps.sh)")
endif()
set(_zantrel_deps_files include/GL/freeglut.h include/GL/glew.h include/gtest/gtest.h include/gmock/gmock.h
    lib/libfreeglut_static.a lib/libglew32.a lib/libgtest.a lib/libgtest_main.a lib/libgmock.a
    lib/libgmock_main.a include/benchmark/benchmark.h lib/libbenchmark.a)
foreach(_zantrel_file IN LISTS _zantrel_deps_files)
  if(NOT EXISTS "${ZANTREL_WINDOWS_DEPS}/${_zantrel_file}")
    message(FATAL_ERROR "${ZANTREL_WINDOWS_DEPS} lacks ${_zantrel_file}: run tools/windows_deps.sh")
  endif()
endforeach()

add_library(win::opengl INTERFACE IMPORTED GLOBAL)
set_target_properties(win::opengl PROPERTIES INTERFACE_LINK_LIBRARIES opengl32)
add_library(win::glu INTERFACE IMPORTED GLOBAL)
set_target_properties(win::glu PROPERTIES INTERFACE_LINK_LIBRARIES "glu32;win::opengl")

# One static library of the prefix: its target, its file in lib/, and what its users need.
function(_zantrel_windows_library name file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEFINITIONS;LIBRARIES")
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION "${ZANTREL_WINDOWS_DEPS}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${ZANTREL_WINDOWS_DEPS}/include"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINITIONS}"
    INTERFACE_LINK_LIBRARIES "${arg_LIBRARIES}")
endfunction()

# freeglut_std.h includes <windows.h> with WIN32_LEAN_AND_MEAN and NOMINMAX, and <GL/glu.h>.
_zantrel_windows_library(win::freeglut libfreeglut_static.a
  DEFINITIONS FREEGLUT_STATIC LIBRARIES win::glu win::opengl gdi32 winmm user32)
_zantrel_windows_library(win::glew libglew32.a DEFINITIONS GLEW_STATIC LIBRARIES win::glu win::opengl)
_zantrel_windows_library(win::gtest libgtest.a DEFINITIONS GTEST_HAS_PTHREAD=0)
_zantrel_windows_library(win::gtest_main libgtest_main.a LIBRARIES win::gtest)
_zantrel_windows_library(win::gmock libgmock.a LIBRARIES win::gtest)
_zantrel_windows_library(win::gmock_main libgmock_main.a LIBRARIES win::gmock)
_zantrel_windows_library(win::benchmark libbenchmark.a DEFINITIONS BENCHMARK_STATIC_DEFINE
  LIBRARIES shlwapi Threads::Threads)

foreach(_zantrel_pair IN ITEMS OpenGL::GL=win::opengl OpenGL::GLU=win::glu GLUT::GLUT=win::freeglut
                               GLEW::GLEW=win::glew GTest::gtest=win::gtest GTest::gtest_main=win::gtest_main
                               GTest::gmock=win::gmock GTest::gmock_main=win::gmock_main
                               benchmark::benchmark=win::benchmark)
  string(REPLACE "=" ";" _zantrel_pair "${_zantrel_pair}")
  list(GET _zantrel_pair 0 _zantrel_usual)
  list(GET _zantrel_pair 1 _zantrel_ours)
  if(NOT TARGET ${_zantrel_usual})
    add_library(${_zantrel_usual} ALIAS ${_zantrel_ours})
  endif()
endforeach()
