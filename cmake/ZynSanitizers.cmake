# The sanitizer builds (ZYN_SANITIZE: AddressSanitizer + UndefinedBehaviorSanitizer,
# ZYN_TSAN: ThreadSanitizer) and every run-time setting their programs need.

if(ZYN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZYN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Qt's and Mesa's own leaks, and the races Qt's uninstrumented locks seem to have.
set(ZYN_LSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/lsan.supp)
set(ZYN_TSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/tsan.supp)

# A game that gets a sanitized game-side overlay preloaded needs the sanitizer's runtime
# preloaded before it; empty in a plain build.
set(ZYN_PRELOAD_RUNTIME "")
if(ZYN_SANITIZE OR ZYN_TSAN)
  if(ZYN_SANITIZE)
    set(runtime_name libasan.so)
  else()
    set(runtime_name libtsan.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_name}
                  OUTPUT_VARIABLE ZYN_PRELOAD_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# A sanitized program that is run by hand, not by ctest, takes the leak suppressions as
# its defaults.
function(zyn_sanitizer_defaults target)
  if(ZYN_SANITIZE)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/apps/demohost/SanitizerDefaults.cpp)
    target_compile_definitions(${target} PRIVATE ZYN_LSAN_SUPPRESSIONS="${ZYN_LSAN_SUPP}")
  endif()
endfunction()

# The sanitizers' settings for a test run by ctest (harmless in a plain build): the
# suppressions, a stack trace and a stop at the first undefined behaviour. FULL_UNWIND
# for tests whose leaks come from libraries built without frame pointers (Mesa's GLX):
# only a full unwind traces them back to the library the suppressions name.
function(zyn_sanitizer_environment test)
  cmake_parse_arguments(S "FULL_UNWIND" "" "" ${ARGN})
  set(lsan "suppressions=${ZYN_LSAN_SUPP}:print_suppressions=0")
  if(S_FULL_UNWIND)
    string(APPEND lsan ":fast_unwind_on_malloc=0")
  endif()
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
               "LSAN_OPTIONS=${lsan}"
               "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
               "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
               "TSAN_OPTIONS=suppressions=${ZYN_TSAN_SUPP}")
endfunction()
