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
endif()
