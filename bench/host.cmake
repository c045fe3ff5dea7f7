# Screen host: one rebuild of the demo board plus its card layout.
if(TARGET zelmora_host)
  add_executable(bench_host ${CMAKE_CURRENT_LIST_DIR}/host_bench.cpp)
  target_link_libraries(bench_host PRIVATE zelmora_host zelmora_resources benchmark::benchmark Qt6::Widgets)
endif()
