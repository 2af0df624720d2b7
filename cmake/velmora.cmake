# Shared build settings and the helpers every folder uses.

add_compile_options(-Wall -Wextra)
# -O3 makes g++ 12 report -Wrestrict and -Warray-bounds inside libstdc++'s string and vector
# growth that cannot happen; -O2 keeps the build free of warnings without silencing either.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags" FORCE)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags" FORCE)
if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# velmora_platform_library(NAME SOURCES ... [DEPS ...])
# One static library per platform service folder.
function(velmora_platform_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# velmora_engine_sources(NAME SOURCES ...)
# An engine folder's sources: compiled as an object library NAME and linked into `engine`.
function(velmora_engine_sources name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC platform ${ARG_DEPS})
  target_sources(engine PRIVATE $<TARGET_OBJECTS:${name}>)
  target_link_libraries(engine PUBLIC ${ARG_DEPS})
endfunction()

# velmora_tests(NAME SOURCES ... [LIBS ...] [TIMEOUT seconds])
# A GoogleTest executable registered with CTest. Tests run headless and from the build folder,
# each within 120 s unless the executable's cases need longer.
function(velmora_tests name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "VELMORA_HEADLESS=1" TIMEOUT ${ARG_TIMEOUT})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/velmora_data.cmake)
