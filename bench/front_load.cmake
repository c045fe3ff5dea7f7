# The family service's HTTP front under load from outside, against a
# running service process: bench/front_load.sh starts the service and runs
# the scenarios (no Google Benchmark: latency percentiles under a
# background load).
find_package(Threads REQUIRED)
add_executable(bench_front_load ${CMAKE_CURRENT_LIST_DIR}/front_load.cpp)
target_link_libraries(bench_front_load PRIVATE Threads::Threads)
