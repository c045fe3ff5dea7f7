# Start-up: process start to the role selection screen with the update
# service disabled, and the longest frame while the splash waits.
if(TARGET zelmora_guard_ports AND TARGET zelmora_client)
  add_executable(boot_bench ${CMAKE_CURRENT_LIST_DIR}/boot_bench.cpp)
  target_link_libraries(boot_bench PRIVATE zelmora_guard_ports zelmora_client benchmark::benchmark Qt6::Widgets)
endif()
