# Update core: sha256_file against `openssl dgst -sha256` on a 30 MiB file,
# and parse_manifest with a P-256 signature.
add_executable(bench_boot_core
  ${CMAKE_CURRENT_LIST_DIR}/boot_core_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/boot/test_keys.cpp)
target_include_directories(bench_boot_core PRIVATE ${CMAKE_SOURCE_DIR}/tests/boot)
target_link_libraries(bench_boot_core PRIVATE zelmora_boot_core benchmark::benchmark OpenSSL::Crypto)
