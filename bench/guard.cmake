# Update service: a 30 MiB pack downloaded from a loopback host, verified
# and staged, with the process's peak memory; the boot verification of the
# stored pack against the raw hash of the same file.
if(TARGET zelmora_boot)
  if(NOT TARGET PkgConfig::GUARD_BENCH_HTTPLIB)
    pkg_check_modules(GUARD_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
  add_executable(bench_guard
    ${CMAKE_CURRENT_LIST_DIR}/guard_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/http_fixture.cpp
    ${CMAKE_SOURCE_DIR}/tests/boot/test_keys.cpp)
  target_include_directories(bench_guard PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/boot)
  target_link_libraries(bench_guard PRIVATE zelmora_boot zelmora_resources benchmark::benchmark
    PkgConfig::GUARD_BENCH_HTTPLIB OpenSSL::Crypto)
endif()
