# Family client: one rebuild of the parent's busiest tab plus its card layout.
if(TARGET zelmora_client)
  add_executable(bench_client ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp)
  target_link_libraries(bench_client PRIVATE zelmora_client zelmora_resources benchmark::benchmark Qt6::Widgets)
endif()
