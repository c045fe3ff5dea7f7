# The boot splash, the application scene and the information screens.
get_target_property(_zelmora_rcc Qt6::rcc IMPORTED_LOCATION)
if(NOT _zelmora_rcc)
  set(_zelmora_rcc /usr/lib/qt6/libexec/rcc)
endif()

zelmora_add_gtest(NAME scene_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_loader_test.cpp
  LIBS zelmora_splash)
target_compile_definitions(scene_loader_test PRIVATE ZELMORA_RCC="${_zelmora_rcc}")

zelmora_add_gtest(NAME splash_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/splash_test.cpp
  LIBS zelmora_splash)
target_compile_definitions(splash_test PRIVATE ZELMORA_RCC="${_zelmora_rcc}")

if(TARGET zelmora_info_screens)
  zelmora_add_gtest(NAME info_logic_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/info_logic_test.cpp
    LIBS zelmora_info_screens)
endif()

if(TARGET zelmora_info_screens AND TARGET zelmora_host)
  zelmora_add_gtest(NAME info_screens_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/info_screens_test.cpp
    LIBS zelmora_info_screens zelmora_host)
  target_compile_definitions(info_screens_test PRIVATE ZELMORA_RCC="${_zelmora_rcc}")
endif()

if(TARGET zelmora_info_screens AND TARGET zelmora_host)
  zelmora_add_gtest(NAME screens_shots_test DISPLAY
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/screens_shots_test.cpp
    LIBS zelmora_info_screens zelmora_host zelmora_splash)
  target_compile_definitions(screens_shots_test PRIVATE ZELMORA_RCC="${_zelmora_rcc}")
endif()

# The real binary against a local updates host made with the publisher tool.
# Its healthy report comes from the client, so it needs the client room.
if(TARGET zelmora_guard_ports AND TARGET zelmora_client AND TARGET zelmora-publish)
  zelmora_add_gtest(NAME zelmora_process_test DISPLAY SERIAL
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/zelmora_process_test.cpp ${CMAKE_CURRENT_LIST_DIR}/updates_host.h
    LIBS zelmora_boot_core)
  target_compile_definitions(zelmora_process_test PRIVATE
    ZELMORA_PUBLISH="$<TARGET_FILE:zelmora-publish>"
    ZELMORA_CLIENT="$<TARGET_FILE:zelmora>")
  add_dependencies(zelmora_process_test zelmora-publish zelmora)
endif()

# Start-up in one process: the real update service, splash and client.
if(TARGET zelmora_guard_ports AND TARGET zelmora_client AND TARGET zelmora-publish)
  zelmora_add_gtest(NAME boot_flow_test SERIAL
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_flow_test.cpp ${CMAKE_CURRENT_LIST_DIR}/updates_host.h
    LIBS zelmora_guard_ports zelmora_client)
  target_compile_definitions(boot_flow_test PRIVATE ZELMORA_PUBLISH="$<TARGET_FILE:zelmora-publish>"
    ZELMORA_RCC="${_zelmora_rcc}")
  add_dependencies(boot_flow_test zelmora-publish)
endif()
