# Language service and UI kit: translation, flag images, palette, shared
# styles and the widget makers every screen takes its widgets from.
add_library(zelmora_ui STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/app_i18n.h ${CMAKE_CURRENT_SOURCE_DIR}/app_i18n.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui_kit.h ${CMAKE_CURRENT_SOURCE_DIR}/ui_kit.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui_kit_style.h ${CMAKE_CURRENT_SOURCE_DIR}/ui_kit_style.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui_kit_widgets.h ${CMAKE_CURRENT_SOURCE_DIR}/ui_kit_widgets.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gallery.h ${CMAKE_CURRENT_SOURCE_DIR}/gallery.cpp
)
target_include_directories(zelmora_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zelmora_ui PUBLIC zelmora_platform zelmora_resources Qt6::Widgets)
