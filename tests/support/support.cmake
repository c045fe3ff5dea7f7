add_library(zelmora_test_support STATIC
  ${ZELMORA_TEST_SUPPORT_DIR}/gtest_qt_main.cpp
  ${ZELMORA_TEST_SUPPORT_DIR}/rcc_pack.cpp
)
target_compile_definitions(zelmora_test_support PRIVATE ZELMORA_RCC="$<TARGET_FILE:Qt6::rcc>")
target_include_directories(zelmora_test_support PUBLIC ${ZELMORA_TEST_SUPPORT_DIR} ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(zelmora_test_support PUBLIC GTest::gtest Qt6::Widgets Qt6::Test zelmora_platform zelmora_resources)
include(${ZELMORA_TEST_SUPPORT_DIR}/http_fixture.cmake)
