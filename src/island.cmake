# The 3D island: geometry and materials as plain data, the palettes, the
# scene with its camera, idle motion and reactions, and the widget that
# mirrors it into Qt Quick 3D.
add_library(zelmora_island STATIC
  island/rgba.h island/rgba.cpp
  mesh_lib.h mesh_lib.cpp
  style_presets.h style_presets.cpp
  diorama_node.h diorama_node.cpp
  diorama.h diorama.cpp diorama_motion.cpp
  island/track.h island/track.cpp
  island/quick_scene.h island/quick_scene.cpp
  island_view.h island_view.cpp
)
qt_add_resources(zelmora_island "zelmora_island_qml"
  PREFIX "/zelmora_island"
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/island
  FILES ${CMAKE_CURRENT_SOURCE_DIR}/island/island.qml)
target_include_directories(zelmora_island PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zelmora_island PUBLIC
  zelmora_platform Qt6::Gui Qt6::Qml Qt6::Quick Qt6::Quick3D Qt6::QuickWidgets Qt6::Widgets)
