# The screen host (class Main), its layout arithmetic and the offline demo
# board, over the UI kit and the island.
add_library(zelmora_host STATIC
  host_layout.h host_layout.cpp
  demo_board.h demo_board.cpp
  main.h main.cpp)
target_include_directories(zelmora_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zelmora_host PUBLIC zelmora_ui zelmora_island zelmora_platform Qt6::Widgets)
