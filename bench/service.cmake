# Family service on loopback: the child dashboard and task submission,
# one client and eight at once, against a real server on SQLite.
find_package(Threads REQUIRED)
pkg_check_modules(SERVICE_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(bench_service ${CMAKE_CURRENT_LIST_DIR}/service_bench.cpp)
target_link_libraries(bench_service PRIVATE
  zelmora_service_lib benchmark::benchmark PkgConfig::SERVICE_BENCH_HTTPLIB Qt6::Core Threads::Threads)
set_target_properties(bench_service PROPERTIES AUTOMOC OFF)
