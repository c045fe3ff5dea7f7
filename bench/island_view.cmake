# The island's 3D view: building it and drawing its first frame.
if(TARGET zelmora_island)
  add_executable(island_view_bench ${CMAKE_CURRENT_LIST_DIR}/island_view_bench.cpp)
  target_link_libraries(island_view_bench PRIVATE zelmora_island benchmark::benchmark Qt6::Widgets)
endif()
