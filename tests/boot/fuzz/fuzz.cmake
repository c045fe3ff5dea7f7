# libFuzzer targets for the two parsers that read outside input: the
# manifest body and the update state file. Off by default; they need clang.
# tests/boot/fuzz/run.sh configures a clang build with ZELMORA_FUZZ=ON and
# runs both for a fixed number of inputs.
option(ZELMORA_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(ZELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZELMORA_FUZZ needs clang (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # The code under test is instrumented too, not only the harness. (The
  # platform library stays plain: clang 14 cannot instrument its coroutines.)
  target_compile_options(zelmora_boot_core PRIVATE ${_fuzz_flags})
  foreach(_target manifest state)
    add_executable(fuzz_${_target} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${_target}.cpp)
    target_link_libraries(fuzz_${_target} PRIVATE zelmora_boot_core)
    target_compile_options(fuzz_${_target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(fuzz_${_target} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
endif()
