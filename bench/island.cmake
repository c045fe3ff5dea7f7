# The island's mesh generation, construction and per-frame idle motion.
if(TARGET zelmora_island)
  add_executable(island_bench ${CMAKE_CURRENT_LIST_DIR}/island_bench.cpp)
  target_link_libraries(island_bench PRIVATE zelmora_island benchmark::benchmark)
endif()
