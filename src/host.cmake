# The screen host (class Main), its layout arithmetic and the offline demo
# board. The widget parts need the UI kit and the island; until those rooms
# are built the library holds the arithmetic alone.
add_library(zelmora_host STATIC host_layout.h host_layout.cpp)
target_include_directories(zelmora_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zelmora_host PUBLIC zelmora_platform Qt6::Core)
if(TARGET zelmora_ui AND TARGET zelmora_island)
  target_sources(zelmora_host PRIVATE main.h main.cpp demo_board.h demo_board.cpp)
  target_link_libraries(zelmora_host PUBLIC zelmora_ui zelmora_island Qt6::Widgets)
endif()
