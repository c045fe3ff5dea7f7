zelmora_add_gtest(NAME platform_http_tests
  SOURCES http_fetch_test.cpp clock_test.cpp
  LIBS zelmora_platform)
zelmora_add_gtest(NAME platform_engine_info_tests
  SOURCES engine_info_test.cpp
  LIBS zelmora_platform zelmora_copyright)
