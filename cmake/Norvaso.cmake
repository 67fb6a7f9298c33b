# Build conventions shared by every folder of the project.

add_compile_options(-Wall -Wextra -ffp-contract=off)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

if(NORVASO_SANITIZE)
  string(REPLACE ";" "," _norvaso_san "${NORVASO_SANITIZE}")
  add_compile_options(-fsanitize=${_norvaso_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_norvaso_san})
  # Stack use after return is a run-time option of AddressSanitizer that the tests leave off
  # (clang 14's runtime defaults detect_stack_use_after_return to false), yet by default every
  # function with locals is compiled with the code to switch to a fake stack: leaving that code
  # out took 7 % off compiling a test batch and the -O1 optimiser library. A debugging session
  # that wants the check configures with -DNORVASO_ASAN_USE_AFTER_RETURN=runtime and runs with
  # ASAN_OPTIONS=detect_stack_use_after_return=1 (clang 13 and later; GCC has no such option).
  if("address" IN_LIST NORVASO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"
     AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 13)
    set(NORVASO_ASAN_USE_AFTER_RETURN "never" CACHE STRING "-fsanitize-address-use-after-return= of ASan builds")
    add_compile_options(-fsanitize-address-use-after-return=${NORVASO_ASAN_USE_AFTER_RETURN})
  endif()
endif()

# Coverage feedback from the libraries too, not only from the fuzz targets' own files.
if(NORVASO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Sanitizer builds are what CI compiles: line tables are enough for readable sanitizer stack
# traces, and full debug information made compiling and linking about a fifth slower.
# -DNORVASO_DEBUG_INFO=-g brings full information back for a debugging session.
if(NORVASO_SANITIZE)
  set(NORVASO_DEBUG_INFO "-g1" CACHE STRING "Debug-information flag of Debug builds")
else()
  set(NORVASO_DEBUG_INFO "-g" CACHE STRING "Debug-information flag of Debug builds")
endif()
set(CMAKE_C_FLAGS_DEBUG "${NORVASO_DEBUG_INFO}")
set(CMAKE_CXX_FLAGS_DEBUG "${NORVASO_DEBUG_INFO}")

# A faster linker where the machine has one: the ASan test binaries each link most of the
# project's archives, and the default linker took four times as long as lld.
include(CheckLinkerFlag)
foreach(_norvaso_ld mold lld)
  check_linker_flag(CXX "-fuse-ld=${_norvaso_ld}" NORVASO_LINKER_${_norvaso_ld})
  if(NORVASO_LINKER_${_norvaso_ld})
    add_link_options("-fuse-ld=${_norvaso_ld}")
    break()
  endif()
endforeach()

# Sanitizer builds compile each library as one unity object, so a test binary that used one
# function of a library carried all of it: the ASan build's two hundred test binaries took about
# eleven gigabytes of disk, and CI machines can have little of it. Sections per function and per
# global let the linker drop what no test reaches (a quarter of a typical test binary).
if(NORVASO_SANITIZE)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--gc-sections>)
  # AddressSanitizer's table of globals otherwise keeps every global of an object, and through
  # them its functions; clang leaves this off on ELF only for old versions of the gold linker.
  if("address" IN_LIST NORVASO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize-address-globals-dead-stripping)
  endif()
endif()

# Linking a sanitizer test binary took about a gigabyte of memory; on a machine with many cores
# and a usual amount of memory, ninja's default of one job per core ran enough links at once to
# run out of it. Links share a pool sized by the memory this machine has.
cmake_host_system_information(RESULT _norvaso_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR _norvaso_link_jobs_default "${_norvaso_memory_mib} / 3072")
if(_norvaso_link_jobs_default LESS 1)
  set(_norvaso_link_jobs_default 1)
endif()
set(NORVASO_LINK_JOBS ${_norvaso_link_jobs_default} CACHE STRING "Links that run at once")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS norvaso_link=${NORVASO_LINK_JOBS})
set(CMAKE_JOB_POOL_LINK norvaso_link)

# Test binaries are linked as position-dependent executables. The libraries stay PIC (they also
# make up the shared library), but a sanitizer test binary linked as PIE carried millions of
# run-time relocations (sanitizer metadata holds pointers), and applying them made every test
# process start about two and a half times slower; ctest starts one process per test.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

# Test binaries compile as unity builds: a test file is mostly GoogleTest and project headers,
# so batching a target's files parses and instantiates them once per batch instead of once per
# file. -DNORVASO_UNITY_TESTS=OFF compiles them one by one.
option(NORVASO_UNITY_TESTS "Compile each test binary's sources in batches" ON)
if(NORVASO_SANITIZE)
  set(_norvaso_unity_libraries_default ON)
else()
  set(_norvaso_unity_libraries_default OFF)
endif()
option(NORVASO_UNITY_LIBRARIES "Compile each library's sources as one batch" ${_norvaso_unity_libraries_default})

# CTest runs each test binary as one test by default. A sanitizer test process costs about 0.6 s
# of CPU before its first test (shadow memory, global registration, the leak scan at exit), so
# one process per GoogleTest test spent minutes of a two-core CI run on starting processes.
# -DNORVASO_PROCESS_PER_TEST=ON registers every GoogleTest test on its own (ctest -R by test).
option(NORVASO_PROCESS_PER_TEST "Run every GoogleTest test in a process of its own" OFF)

find_program(NORVASO_CCACHE ccache)
if(NORVASO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${NORVASO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${NORVASO_CCACHE})
endif()

# norvaso_optimize_checked(<target>)
# Sanitizer builds compile at -O0, where the per-pixel kernels, the feature detectors and the
# small dense linear algebra of the solvers ran ten to fifty times slower than optimised code:
# a few recognition and pose tests took minutes of a two-core CI run. Their libraries compile
# at -O1 there instead, which keeps every sanitizer check (the sanitizers' own advice for
# reasonable speed) and also compiled the Eigen-heavy files faster (less code left to emit).
# A test binary may take it too: the TooN, Eigen and standard-library templates its sources
# instantiate are the copies the linker keeps (the test's objects come first), so the optimised
# libraries' calls into those templates ran -O0 code; the hybrid tracker's box sequence spent a
# quarter of its time there.
function(norvaso_optimize_checked target)
  if(NORVASO_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O1)
    # A header precompiled at -O0 cannot be used at -O1.
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(reused STREQUAL "norvaso_pch_test")
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM norvaso_pch_test_optimized)
      add_dependencies(${target} norvaso_pch_test_optimized)
    elseif(reused)
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM norvaso_pch_library_optimized)
      add_dependencies(${target} norvaso_pch_library_optimized)
    endif()
  endif()
endfunction()

# Precompiled headers (clang sanitizer builds, which is what CI compiles). Parsing the standard
# library and TooN was most of the compile time of a typical source file; one precompiled header
# per set of flags that must match it (position-independent libraries, libraries at -O1, test
# executables with GoogleTest) is compiled once and reused by every target of that set. Other
# builds include as written, so a missing #include still shows there.
# The fuzz kind takes them too: its libraries then compile from the same batches and headers as the
# ASan build CI compiles, so a break of its library build shows in CI.
if(NORVASO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_norvaso_pch_default ON)
else()
  set(_norvaso_pch_default OFF)
endif()
option(NORVASO_PRECOMPILED_HEADERS "Reuse precompiled standard-library and TooN headers" ${_norvaso_pch_default})
set(NORVASO_PRECOMPILED_HEADER_LIST
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <random> <set> <sstream> <string> <thread>
    <unordered_map> <vector> <TooN/TooN.h> <TooN/se3.h>)

# Called once, after GoogleTest is found and before any library or test is declared.
function(norvaso_add_precompiled_header_hosts)
  if(NOT NORVASO_PRECOMPILED_HEADERS)
    return()
  endif()
  set(host_source ${PROJECT_SOURCE_DIR}/cmake/precompiled_header_host.cpp)
  add_library(norvaso_pch_library OBJECT ${host_source})
  target_precompile_headers(norvaso_pch_library PRIVATE ${NORVASO_PRECOMPILED_HEADER_LIST})
  add_library(norvaso_pch_library_optimized OBJECT ${host_source})
  target_precompile_headers(norvaso_pch_library_optimized PRIVATE ${NORVASO_PRECOMPILED_HEADER_LIST})
  norvaso_optimize_checked(norvaso_pch_library_optimized)
  if(NORVASO_BUILD_TESTS)
    add_library(norvaso_pch_test OBJECT ${host_source})
    target_link_libraries(norvaso_pch_test PRIVATE GTest::gtest)
    target_precompile_headers(norvaso_pch_test PRIVATE ${NORVASO_PRECOMPILED_HEADER_LIST} <gtest/gtest.h>)
    set_target_properties(norvaso_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    # For test binaries at -O1 (norvaso_optimize_checked on a test).
    add_library(norvaso_pch_test_optimized OBJECT ${host_source})
    target_link_libraries(norvaso_pch_test_optimized PRIVATE GTest::gtest)
    target_precompile_headers(norvaso_pch_test_optimized PRIVATE ${NORVASO_PRECOMPILED_HEADER_LIST} <gtest/gtest.h>)
    set_target_properties(norvaso_pch_test_optimized PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    norvaso_optimize_checked(norvaso_pch_test_optimized)
  endif()
endfunction()

# Only targets with C++ sources take a C++ precompiled header.
function(_norvaso_reuse_precompiled_headers target host)
  if(NOT NORVASO_PRECOMPILED_HEADERS)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${host})
    add_dependencies(${target} ${host})
  endif()
endfunction()

# norvaso_optimize_checked_sources(<file> ...)
# The same for single source files of the current folder's library, where the rest of the library
# needs no speed.
function(norvaso_optimize_checked_sources)
  if(NORVASO_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    # The library's precompiled header is -O0.
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O1 SKIP_PRECOMPILE_HEADERS ON)
  endif()
  _norvaso_keep_out_of_unity_batches(${ARGN})
endfunction()

# Sources that a checked Debug build compiles with options of their own cannot join a unity batch
# there. They stay out of the batches in every build type, so the batches the ASan build compiles
# (CI) are the batches of the other unity builds (the fuzz kind): a name clash between batched
# files fails CI instead of only the fuzz build.
function(_norvaso_keep_out_of_unity_batches)
  if(NORVASO_UNITY_LIBRARIES)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# norvaso_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per source folder; headers are included from the repository root
# ("sdk/foundation/error.h"), so a folder's includes show which subsystems it uses.
function(norvaso_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  # Every library made here is linked whole into the shared library; test support (the testing/
  # folders) is a plain static library that only tests, fuzz targets and benchmarks link.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "(^|/)testing(/|$)")
    message(FATAL_ERROR "${target} in ${folder}: test support is no product library (use add_library)")
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  # Sanitizer builds (what CI compiles) build each library as one unity batch: its files share
  # most headers and template instantiations, and compiling them once per library took about a
  # third less time than file by file. Sources with options of their own (-O1, instruction sets)
  # stay separate. Other builds compile file by file, so a missing #include still shows there;
  # file-scope helpers of one library need names of their own (a clash is a compile error here).
  # A library whose files name their helpers alike by design sets UNITY_BUILD OFF.
  if(NORVASO_UNITY_LIBRARIES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY NORVASO_LIBRARIES ${target})
  _norvaso_reuse_precompiled_headers(${target} norvaso_pch_library)
endfunction()

# norvaso_test(<target> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT <s>] [COST <s>])
# A GoogleTest binary beside the code. Tests labelled "concurrency" also run under
# ThreadSanitizer (scripts/test --tsan). Tests that draw carry the label "gpu" and link
# norvaso_gpu_testing, which gives each test process one OpenGL ES context.
function(norvaso_test target)
  if(NOT NORVASO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} norvaso_testsupport GTest::gtest GTest::gmock
                                          GTest::gtest_main)
  # One batch per binary: its files share GoogleTest, TooN and Eigen instantiations, and batches of
  # eight compiled them again per batch (four large test binaries took 91 s in batches of eight,
  # 48 s as one batch, on two cores).
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${NORVASO_UNITY_TESTS}
                                             UNITY_BUILD_BATCH_SIZE 0
                                             POSITION_INDEPENDENT_CODE OFF)
  _norvaso_reuse_precompiled_headers(${target} norvaso_pch_test)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT NORVASO_PROCESS_PER_TEST)
    # One CTest test runs the whole binary: its limit covers all of its tests.
    math(EXPR whole_timeout "${ARG_TIMEOUT} * 5")
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1 WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${target} PROPERTIES TIMEOUT ${whole_timeout}
                                              ENVIRONMENT "NORVASO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(ARG_LABELS)
      set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    # A fresh clone has no timing history, so ctest starts tests in the order they are declared;
    # a test of minutes that started last kept one of CI's two cores busy while the other idled.
    # COST (about the seconds it takes under the sanitizers) makes ctest start it early.
    if(ARG_COST)
      set_tests_properties(${target} PROPERTIES COST ${ARG_COST})
    endif()
    if("concurrency" IN_LIST ARG_LABELS)
      set_property(GLOBAL APPEND PROPERTY NORVASO_CONCURRENCY_TESTS ${target})
    endif()
    return()
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "NORVASO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    # Several labels: the list passes through four rounds of list expansion on its way into
    # the discovered tests (here, the discovery include file, its script's arguments and the
    # written set_tests_properties), each of which takes one level of escaping; unescaped,
    # every label after the first was lost.
    string(REPLACE ";" "\\\\\\\\\\\\\\\\;" labels "${ARG_LABELS}")
    list(APPEND properties LABELS "${labels}")
  endif()
  if("concurrency" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY NORVASO_CONCURRENCY_TESTS ${target})
  endif()
  # Listing a sanitizer build's tests can take seconds on a busy machine; the default 5 s
  # discovery limit made such runs fail before any test ran.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES ${properties})
endfunction()

# norvaso_fuzzer(<name> SOURCES ... DEPS ...)
# With -DNORVASO_FUZZ=ON (clang) this is a libFuzzer binary. Otherwise the same entry point is
# linked with a small driver and registered as a test that replays fuzz/corpus/<name>/, so the
# seeds run under the sanitizers of the test build on every CI run.
function(norvaso_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NORVASO_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  elseif(NORVASO_BUILD_TESTS)
    # All entry points are linked into one replay binary, each renamed to norvaso_fuzz_<name> and
    # registered under its name; every corpus is still a test of its own. Forty-odd replay
    # binaries each linking their libraries took about a minute of a two-core CI build, and
    # starting the one larger binary costs a test process a few hundredths of a second.
    # The entry points take the test binaries' precompiled header (hence GoogleTest's flags).
    if(NOT TARGET norvaso_fuzz_replay)
      add_executable(norvaso_fuzz_replay ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
      target_link_libraries(norvaso_fuzz_replay PRIVATE GTest::gtest)
      target_include_directories(norvaso_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
      # In batches, like the test binaries: compiled one by one, the entry points and their
      # registrations were about 300 s of a two-core CI build, mostly parsing the same headers.
      set_target_properties(norvaso_fuzz_replay PROPERTIES POSITION_INDEPENDENT_CODE OFF
                                                           UNITY_BUILD ${NORVASO_UNITY_TESTS}
                                                           UNITY_BUILD_BATCH_SIZE 8)
      _norvaso_reuse_precompiled_headers(norvaso_fuzz_replay norvaso_pch_test)
    endif()
    # Each entry point is compiled through a generated unit of its own. The entry files name their
    # file-scope helpers alike (World, Input, Workspace), so each is compiled inside a namespace of
    # its own, with the headers it includes included first, outside it (their include guards then
    # keep the includes inside the namespace empty). The entry point keeps C linkage under its new
    # name. An entry file that includes a new header reconfigures the build (CMAKE_CONFIGURE_DEPENDS).
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay_unit_${name}.cpp)
    set(content "// Generated by norvaso_fuzzer(): the replay binary's unit of fuzz target ${name}.\n")
    string(APPEND content "#include \"fuzz/replay_registry.h\"\n")
    foreach(source IN LISTS ARG_SOURCES)
      get_filename_component(source ${source} ABSOLUTE)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
      # The file's preamble (its includes, with any extern "C" block around C headers) up to its
      # first line of code, without its comment lines. Read as one string: comments hold brackets
      # and semicolons that would split or join the items of a CMake list of lines.
      file(READ ${source} text)
      string(REGEX MATCH "^([ \t]*(//[^\n]*|#[ \t]*include[^\n]*|extern \"C\" {[ \t]*|}[ \t]*)?\n)*"
             preamble "${text}")
      string(REGEX REPLACE "(^|\n)[ \t]*//[^\n]*" "" preamble "${preamble}")
      string(APPEND content "${preamble}")
      string(APPEND content "namespace norvaso_fuzz_unit_${name} {\n"
                            "#define LLVMFuzzerTestOneInput norvaso_fuzz_${name}\n"
                            "#include \"${source}\"\n"
                            "#undef LLVMFuzzerTestOneInput\n"
                            "}  // namespace norvaso_fuzz_unit_${name}\n")
    endforeach()
    string(APPEND content "[[maybe_unused]] static const bool norvaso_fuzz_registered_${name} =\n"
                          "    norvaso::fuzz::registerReplayTarget(\"${name}\", &norvaso_fuzz_unit_${name}::norvaso_fuzz_${name});\n")
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}" @ONLY)
    target_sources(norvaso_fuzz_replay PRIVATE ${unit})
    target_link_libraries(norvaso_fuzz_replay PRIVATE ${ARG_DEPS})
    add_test(NAME fuzz_replay_${name}
             COMMAND norvaso_fuzz_replay ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()

# norvaso_benchmark(<target> SOURCES ... DEPS ...)
function(norvaso_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY NORVASO_BENCHMARKS ${target})
endfunction()

# The ThreadSanitizer run needs only the binaries of the concurrency tests; building just those
# keeps CI short.
function(norvaso_add_concurrency_target)
  get_property(targets GLOBAL PROPERTY NORVASO_CONCURRENCY_TESTS)
  if(targets)
    add_custom_target(concurrency_tests DEPENDS ${targets})
  endif()
endfunction()

# In sanitizer builds the SIMD forms of the kernels (files named *_sse2.cpp, *_avx2.cpp,
# *_avx512.cpp) compile at -O1 too: at -O0 every intrinsic is a call that stores and reloads its
# vectors, which made them slower than the portable loops they replace.
# In every build they stay off the precompiled header and out of the unity batches (see
# _norvaso_keep_out_of_unity_batches).
function(norvaso_optimize_checked_simd_sources)
  set(checked OFF)
  if(NORVASO_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(checked ON)
  endif()
  get_property(libs GLOBAL PROPERTY NORVASO_LIBRARIES)
  foreach(lib IN LISTS libs)
    get_target_property(sources ${lib} SOURCES)
    list(FILTER sources INCLUDE REGEX "_(sse2|avx2|avx512)\\.cpp$")
    get_target_property(dir ${lib} SOURCE_DIR)
    list(TRANSFORM sources PREPEND "${dir}/" REGEX "^[^/]")
    if(NOT sources)
      continue()
    endif()
    if(checked)
      set_property(SOURCE ${sources} TARGET_DIRECTORY ${lib} APPEND PROPERTY COMPILE_OPTIONS -O1)
    endif()
    # Their target's precompiled header lacks their instruction sets (and is -O0 in checked builds).
    set_property(SOURCE ${sources} TARGET_DIRECTORY ${lib} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    if(NORVASO_UNITY_LIBRARIES)
      set_property(SOURCE ${sources} TARGET_DIRECTORY ${lib} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(norvaso_assemble_shared_library name)
  get_property(libs GLOBAL PROPERTY NORVASO_LIBRARIES)
  add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  # Whole archives by path: a library that is also another library's plain dependency cannot be
  # named with the WHOLE_ARCHIVE feature. The plain link after it brings their own dependencies.
  set(archives)
  foreach(lib IN LISTS libs)
    list(APPEND archives "$<TARGET_FILE:${lib}>")
  endforeach()
  target_link_options(${name} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
  target_link_libraries(${name} PRIVATE ${libs})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()
