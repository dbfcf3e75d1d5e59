# SPDX-License-Identifier: GPL-3.0-or-later
# The web page (make web: scripts/build-web configures through emcmake, so emscripten's
# own toolchain file is in charge; these are our settings on top). The demo's layers as
# the native build has them, less what needs a display, SDL, libpng or ffmpeg (live/,
# most of output/, the rest of app/); the web machine and the web program's main
# instead, and the frame hashes for comparing a run with native. What the web program
# does not call, the linker leaves out.
#   FC_XMP_SOURCE: libxmp's unpacked Debian source package; fetched into the build
#     folder (scripts/fetch-sources) when not given.
#   FC_WEB_SITE: the folder the page and all it loads are written to.
if(NOT FC_XMP_SOURCE)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-sources ${CMAKE_BINARY_DIR}/sources libxmp
    OUTPUT_VARIABLE FC_XMP_FETCHED OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "libxmp's source package could not be fetched; -DFC_XMP_SOURCE=DIR names one")
  endif()
  set(FC_XMP_SOURCE ${FC_XMP_FETCHED} CACHE PATH "libxmp's source folder")
endif()
if(NOT EXISTS ${FC_XMP_SOURCE}/include/xmp.h)
  message(FATAL_ERROR "FC_XMP_SOURCE=${FC_XMP_SOURCE} is not libxmp's source folder")
endif()
set(FC_WEB_SITE ${CMAKE_BINARY_DIR}/site CACHE PATH "The folder of the page and all it loads")
enable_language(C)

# Our sources and libxmp both at -O2, as the hand-written build had them; libxmp keeps
# its asserts' default (no NDEBUG), our sources theirs.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "")

# libxmp, the player's own parts: no ProWizard, no depackers (the shipped module is a
# plain S3M, and a dropped file is read as the program reads it).
file(GLOB FC_XMP_C ${FC_XMP_SOURCE}/src/*.c ${FC_XMP_SOURCE}/src/loaders/*.c)
add_library(fc_xmp STATIC ${FC_XMP_C})
target_compile_definitions(fc_xmp PRIVATE BUILDING_STATIC HAVE_ROUND HAVE_POWF HAVE_ALLOCA_H
  _REENTRANT LIBXMP_NO_PROWIZARD LIBXMP_NO_DEPACKERS PUBLIC XMP_SYM_VISIBILITY)
target_include_directories(fc_xmp PRIVATE ${FC_XMP_SOURCE}/src PUBLIC ${FC_XMP_SOURCE}/include)
# The warnings are ours, for our sources; libxmp is built as its authors build it.
set_property(TARGET fc_xmp PROPERTY COMPILE_OPTIONS -fvisibility=hidden)

set(FC_WEB_SOURCES
  ${FC_FRAME_SOURCES} ${FC_TEXT_SOURCES} ${FC_SCENE_SOURCES} ${FC_PLATFORM_SOURCES}
  ${CMAKE_SOURCE_DIR}/src/app/stats.cpp
  ${CMAKE_SOURCE_DIR}/src/output/frame_hashes.cpp ${CMAKE_SOURCE_DIR}/src/output/part_file.cpp
  # What the system gives, from the POSIX folder: emscripten is POSIX enough for these.
  ${CMAKE_SOURCE_DIR}/src/platform/posix/os.cpp ${CMAKE_SOURCE_DIR}/src/platform/posix/data_file.cpp)
file(GLOB FC_WEB_MACHINE_SOURCES CONFIGURE_DEPENDS src/platform/web/*.cpp src/app/web/*.cpp)
add_executable(firechronicle ${FC_WEB_SOURCES} ${FC_WEB_MACHINE_SOURCES})
target_include_directories(firechronicle PRIVATE src)
target_link_libraries(firechronicle PRIVATE fc_xmp)
# clang's -Wconversion takes in 64 to 32 bits, which wasm32's size_t and long make of
# every index. WebAssembly SIMD (every browser of the last years has it) runs the vector
# passes in vector registers, as SSE does natively; bulk memory (as old as SIMD in every
# browser) makes the page copies and clears memory.copy and memory.fill instead of calls
# out to JavaScript.
set(FC_WEB_COMPILE -msimd128 -mbulk-memory -fexceptions)
target_compile_options(firechronicle PRIVATE ${FC_WEB_COMPILE} -Wno-shorten-64-to-32)

# Asyncify as it comes: every function that may reach a wait (js_sleep, js_turn) through
# a direct call, a virtual one, a function pointer or an invoke_ trampoline is
# instrumented, whatever the code on the way, so a new wait needs nothing here. Of the
# draw routines only those that allocate (the new handler is a pointer) or write text
# are among them. A list (ASYNCIFY_IGNORE_INDIRECT with the scenes, the demo, the work
# timer and the machines in ASYNCIFY_ADD) made the wasm a fifth smaller but the page's
# work 6–7 % larger (docs/web.md): an added function is instrumented at every call it
# makes, the scenes' draw routines too.
set(FC_WEB_LINK -O2 -mbulk-memory -fexceptions -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1)

set(FC_WEB_EXPORTS _fc_run,_fc_key,_fc_focus_lost,_fc_clock,_malloc)
set(FC_WEB_RUNTIME ccall,FS,stringToUTF8)
target_link_options(firechronicle PRIVATE ${FC_WEB_LINK} -sENVIRONMENT=web -sEXPORTED_FUNCTIONS=${FC_WEB_EXPORTS}
  -sEXPORTED_RUNTIME_METHODS=${FC_WEB_RUNTIME} "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/data@/data")
file(GLOB FC_WEB_DATA CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
set_target_properties(firechronicle PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${FC_WEB_SITE}
  LINK_DEPENDS "${FC_WEB_DATA}")

# The page's own files beside what the link writes (firechronicle.js, .wasm, .data).
set(FC_WEB_PAGE_FILES)
foreach(f index.html page.js worklet.js)
  add_custom_command(OUTPUT ${FC_WEB_SITE}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/platform/web/${f} ${FC_WEB_SITE}/${f}
    DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web/${f})
  list(APPEND FC_WEB_PAGE_FILES ${FC_WEB_SITE}/${f})
endforeach()
add_custom_target(web-page ALL DEPENDS ${FC_WEB_PAGE_FILES})

# The JavaScript optimizer of Debian's emscripten finds Debian's node modules only
# through NODE_PATH; the link sets it, so a build started without it works too.
if(IS_DIRECTORY /usr/share/nodejs)
  set_property(TARGET firechronicle PROPERTY RULE_LAUNCH_LINK "env NODE_PATH=/usr/share/nodejs")
endif()

# bench/paced_run.cpp with the page's code and flags, under node (not part of the site):
# the web build's work without a browser, beside the native paced_run.
add_executable(web_paced_run EXCLUDE_FROM_ALL ${FC_WEB_SOURCES} ${CMAKE_SOURCE_DIR}/bench/paced_run.cpp)
target_include_directories(web_paced_run PRIVATE src)
target_link_libraries(web_paced_run PRIVATE fc_xmp)
target_compile_options(web_paced_run PRIVATE ${FC_WEB_COMPILE} -Wno-shorten-64-to-32)
target_link_options(web_paced_run PRIVATE ${FC_WEB_LINK} -sENVIRONMENT=node -sNODERAWFS=1
  -sWASM_ASYNC_COMPILATION=0)
set_target_properties(web_paced_run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
if(IS_DIRECTORY /usr/share/nodejs)
  set_property(TARGET web_paced_run PROPERTY RULE_LAUNCH_LINK "env NODE_PATH=/usr/share/nodejs")
endif()
