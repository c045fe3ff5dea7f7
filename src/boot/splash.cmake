# The boot splash and the application scene (loader, registry, window), the
# splash's port onto the update service, and the information screens.
set(_splash_src ${PROJECT_SOURCE_DIR}/src)
add_library(zelmora_splash STATIC
  ${CMAKE_CURRENT_LIST_DIR}/boot.h ${CMAKE_CURRENT_LIST_DIR}/boot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/boot_updates.h
  ${CMAKE_CURRENT_LIST_DIR}/process_clock.h ${CMAKE_CURRENT_LIST_DIR}/process_clock.cpp
  ${_splash_src}/scene_loader.h ${_splash_src}/scene_loader.cpp
)
target_link_libraries(zelmora_splash PUBLIC zelmora_platform zelmora_resources Qt6::Widgets Qt6::Concurrent)

add_library(zelmora_guard_ports STATIC
  ${CMAKE_CURRENT_LIST_DIR}/guard_ports.h ${CMAKE_CURRENT_LIST_DIR}/guard_ports.cpp)
target_link_libraries(zelmora_guard_ports PUBLIC zelmora_splash zelmora_boot QCoro6::Core)

# The update notices and the about pages, for the clients to show. The
# developer's details are the top-level ZELMORA_DEVELOPER_* settings.
add_library(zelmora_info_screens STATIC ${_splash_src}/info_screens.h ${_splash_src}/info_screens.cpp)
target_link_libraries(zelmora_info_screens PUBLIC zelmora_ui zelmora_boot zelmora_platform Qt6::Widgets Qt6::Gui)
target_compile_definitions(zelmora_info_screens PRIVATE
  ZELMORA_DEVELOPER_NAME="${ZELMORA_DEVELOPER_NAME}"
  ZELMORA_DEVELOPER_LEGAL_NAME="${ZELMORA_DEVELOPER_LEGAL_NAME}"
  ZELMORA_DEVELOPER_CITY_COUNTRY="${ZELMORA_DEVELOPER_CITY_COUNTRY}"
  ZELMORA_DEVELOPER_REGISTRATION="${ZELMORA_DEVELOPER_REGISTRATION}"
  ZELMORA_DEVELOPER_EMAIL="${ZELMORA_DEVELOPER_EMAIL}"
  ZELMORA_DEVELOPER_YEAR="${ZELMORA_DEVELOPER_YEAR}"
  ZELMORA_DEVELOPER_LOGO="${ZELMORA_DEVELOPER_LOGO}")
