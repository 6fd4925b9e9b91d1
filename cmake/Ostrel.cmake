# Helpers every area uses, so warnings, sanitizers and include paths are set
# in one place.

set(OSTREL_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# g++ 12 at -O3 reports std::string copies it inlined as overlapping (a known
# false positive of that compiler); keep it a warning there, not an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND OSTREL_WARNINGS -Wno-error=restrict)
  # Its -Warray-bounds and -Wstringop-overflow/-overread report the same false positive
  # on string concatenations, which the precompiled headers' other inlining
  # brings out in many units: off for that compiler.
  list(APPEND OSTREL_WARNINGS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# lld where the compiler can use it: it links the test programs several times
# faster than ld.bfd. OSTREL_LLD=OFF keeps the system's default linker.
option(OSTREL_LLD "Link with lld when it is installed" ON)
if(OSTREL_LLD AND NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-fuse-ld=")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" OSTREL_HAVE_LLD)
  if(OSTREL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Precompiled headers (cmake/pch/), for file-at-a-time builds
# (OSTREL_UNITY=OFF, the sanitizer preset): one per target of six sources or more,
# where it pays for its own build (about 3 s) and its disk (about 130 MB). Works with and without ccache (which needs sloppiness
# pch_defines,time_macros to cache such units).
option(OSTREL_PCH "Precompile the heaviest headers per target" ON)
function(ostrel_precompile target header)
  if(NOT OSTREL_PCH)
    return()
  endif()
  # A batch of a unity build pays its headers once already: measured, a PCH
  # there costs more than it saves.
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(count GREATER_EQUAL 6)
    target_precompile_headers(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${header}>")
  endif()
endfunction()

# Unity builds: a target's sources compiled in batches, so each batch pays the
# headers and the inline and template code they share once, not once a file.
# OSTREL_UNITY=OFF compiles one file at a time (to check a file's includes).
option(OSTREL_UNITY "Compile each target's sources in batches" ON)
set(OSTREL_UNITY_BATCH 8 CACHE STRING "Sources a unity batch holds")
function(ostrel_unity target)
  if(OSTREL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSTREL_UNITY_BATCH})
    # g++ takes every .cpp of a batch for a header and reports a class with a
    # member of a file-local type as an ODR hazard; a file-at-a-time build
    # (the sanitizer preset) keeps the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(ostrel_options target)
  ostrel_unity(${target})
  target_compile_options(${target} PRIVATE ${OSTREL_WARNINGS})
  # Line tables and function names only (-g1): debuggers and addr2line still
  # name every frame's function, file and line; local variables and types are
  # left out, which roughly halves what the compiler writes.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  target_compile_definitions(${target} PRIVATE OPENSSL_NO_DEPRECATED OPENSSL_API_COMPAT=30000)
  if(OSTREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# ostrel_program_allocator(TARGET): an executable allocates through mimalloc,
# which replaces malloc and operator new for the whole process (libraries
# included). Kept even though nothing names it, so the replacement holds.
function(ostrel_program_allocator target)
  if(OSTREL_USE_MIMALLOC)
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
    target_compile_definitions(${target} PRIVATE OSTREL_MIMALLOC=1)
  endif()
endfunction()

# ostrel_library(NAME SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(ostrel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_SOURCES)
    # A library whose code is all in headers still gets a target to link.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(A_SOURCES ${empty})
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:include>)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  ostrel_options(${name})
  ostrel_precompile(${name} library.h)
  if(OSTREL_SANITIZE)
    target_link_options(${name} INTERFACE -fsanitize=address,undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY OSTREL_LIBRARIES ${name})
  # Every library is installed for teams that embed the host (find_package(ostrel)).
  install(TARGETS ${name} EXPORT ostrelTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# ostrel_test(NAME SOURCES ... [DEPS ...]): one GoogleTest executable per
# folder of tests, each case a CTest test.
function(ostrel_test name)
  if(NOT OSTREL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock)
  ostrel_program_allocator(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  ostrel_options(${name})
  ostrel_precompile(${name} test.h)
  # Leaks inside system libraries we cannot mend (tests/lsan.supp says which).
  set(lsan "LSAN_OPTIONS=unset:")
  if(OSTREL_SANITIZE)
    set(lsan "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "OSTREL_TEST_TMP=${PROJECT_BINARY_DIR}/test-tmp" ENVIRONMENT_MODIFICATION "${lsan}")
endfunction()

# ostrel_bench(NAME SOURCES ... [DEPS ...])
function(ostrel_bench name)
  if(NOT OSTREL_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  ostrel_program_allocator(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  ostrel_options(${name})
  ostrel_precompile(${name} library.h)
endfunction()

# ostrel_link_script_classes(TARGET [LIBS ...]): links the libraries (every
# library defined so far when none are named) whole into TARGET, so the
# script classes each registers next to its classes reach the program even
# where nothing else in it refers to them.
function(ostrel_link_script_classes target)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  set(libs ${A_LIBS})
  if(NOT libs)
    get_property(libs GLOBAL PROPERTY OSTREL_LIBRARIES)
  endif()
  set(files "")
  foreach(lib IN LISTS libs)
    target_link_libraries(${target} PRIVATE ${lib})
    string(APPEND files ",$<TARGET_FILE:${lib}>")
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--whole-archive${files},--no-whole-archive")
endfunction()
