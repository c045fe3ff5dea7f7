# Family service under a burst of sign-ins while another family writes:
# server errors (goal none) and peak memory.
find_package(Threads REQUIRED)
pkg_check_modules(SIGN_IN_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(bench_sign_in ${CMAKE_CURRENT_LIST_DIR}/sign_in_bench.cpp)
target_link_libraries(bench_sign_in PRIVATE
  zelmora_service_lib benchmark::benchmark PkgConfig::SIGN_IN_BENCH_HTTPLIB Qt6::Core Threads::Threads)
set_target_properties(bench_sign_in PROPERTIES AUTOMOC OFF)
