# The scriptable loopback HTTP server for tests (cpp-httplib, linked with
# the flags Debian built it with).
pkg_check_modules(ZELMORA_FIXTURE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_sources(zelmora_test_support PRIVATE
  ${ZELMORA_TEST_SUPPORT_DIR}/http_fixture.h
  ${ZELMORA_TEST_SUPPORT_DIR}/http_fixture.cpp)
target_link_libraries(zelmora_test_support PUBLIC PkgConfig::ZELMORA_FIXTURE_HTTPLIB)
