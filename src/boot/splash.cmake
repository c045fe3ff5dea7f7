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

# The entry point is defined after this room: once the enclosing folder has
# been read, link the splash into it and tell it which rooms are built.
function(_zelmora_wire_entry)
  target_link_libraries(zelmora PRIVATE zelmora_splash $<TARGET_NAME_IF_EXISTS:zelmora_guard_ports>)
  target_compile_definitions(zelmora PRIVATE
    $<$<TARGET_EXISTS:zelmora_ui>:ZELMORA_HAVE_UI>
    $<$<TARGET_EXISTS:zelmora_island>:ZELMORA_HAVE_ISLAND>
    $<$<AND:$<TARGET_EXISTS:zelmora_ui>,$<TARGET_EXISTS:zelmora_island>>:ZELMORA_HAVE_HOST>
    $<$<TARGET_EXISTS:zelmora_client>:ZELMORA_HAVE_CLIENT>
    $<$<TARGET_EXISTS:zelmora_guard_ports>:ZELMORA_HAVE_GUARD>)
endfunction()
cmake_language(DEFER DIRECTORY ${_splash_src} CALL _zelmora_wire_entry)
