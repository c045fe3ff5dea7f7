# A screen of 60 kit widgets against the same screen of plain Qt widgets.
add_executable(ui_kit_bench ${CMAKE_CURRENT_SOURCE_DIR}/ui_kit_bench.cpp)
target_link_libraries(ui_kit_bench PRIVATE zelmora_ui benchmark::benchmark Qt6::Widgets)
