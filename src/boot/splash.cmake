# The boot splash and the application scene (loader, registry, window).
set(_splash_src ${CMAKE_SOURCE_DIR}/src)
add_library(zelmora_splash STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/boot.h ${CMAKE_CURRENT_SOURCE_DIR}/boot.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/boot_updates.h
  ${CMAKE_CURRENT_SOURCE_DIR}/process_clock.h ${CMAKE_CURRENT_SOURCE_DIR}/process_clock.cpp
  ${_splash_src}/scene_loader.h ${_splash_src}/scene_loader.cpp
)
target_link_libraries(zelmora_splash PUBLIC zelmora_platform zelmora_resources Qt6::Widgets Qt6::Concurrent)

# The splash's port onto the update service, once that room is built.
if(TARGET zelmora_boot)
  add_library(zelmora_guard_ports STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/guard_ports.h ${CMAKE_CURRENT_SOURCE_DIR}/guard_ports.cpp)
  target_link_libraries(zelmora_guard_ports PUBLIC zelmora_splash zelmora_boot QCoro6::Core)
endif()

# The about page's developer details; the name and e-mail are the top-level
# ZELMORA_DEVELOPER_NAME and ZELMORA_DEVELOPER_EMAIL.
set(ZELMORA_DEVELOPER_LEGAL_NAME "Zelmora Family Apps" CACHE STRING "Developer's official legal name for the about page")
set(ZELMORA_DEVELOPER_CITY_COUNTRY "Berlin, Germany" CACHE STRING "Developer's city and country for the about page")
set(ZELMORA_DEVELOPER_REGISTRATION "HRB 000000" CACHE STRING "Developer's registration number for the about page")
set(ZELMORA_DEVELOPER_YEAR "2026" CACHE STRING "Copyright year for the about page")
set(ZELMORA_DEVELOPER_LOGO "zelmora-logo.png" CACHE STRING "Developer's logo, a file name under resources/assets/")

# The update notices and the about pages, for the clients to show.
if(TARGET zelmora_ui AND TARGET zelmora_boot)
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
endif()

# The entry point is defined after this room: once the enclosing folder has
# been read, link the splash and every client room into it.
function(_zelmora_wire_entry)
  target_link_libraries(zelmora PRIVATE zelmora_splash zelmora_guard_ports zelmora_client zelmora_host
    zelmora_island zelmora_ui)
endfunction()
cmake_language(DEFER DIRECTORY ${_splash_src} CALL _zelmora_wire_entry)
