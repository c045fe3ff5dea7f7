# The update service against a real loopback updates host.
zelmora_add_gtest(NAME boot_guard_check_tests
  SOURCES guard_check_test.cpp guard_harness.h guard_harness.cpp test_keys.h test_keys.cpp
  LIBS zelmora_boot zelmora_resources OpenSSL::Crypto)
target_compile_definitions(boot_guard_check_tests PRIVATE ZELMORA_RCC="$<TARGET_FILE:Qt6::rcc>")
zelmora_add_gtest(NAME boot_guard_boot_tests
  SOURCES guard_boot_test.cpp guard_harness.h guard_harness.cpp test_keys.h test_keys.cpp
  LIBS zelmora_boot zelmora_resources OpenSSL::Crypto)
target_compile_definitions(boot_guard_boot_tests PRIVATE ZELMORA_RCC="$<TARGET_FILE:Qt6::rcc>")
