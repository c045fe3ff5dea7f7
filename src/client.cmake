# The family client. The controller's logic that needs no widgets (service
# calls, the session file, screen selection, dashboard reading) is its own
# library, so it can be tested without a window.
add_library(zelmora_client_core STATIC
  child_client_link.h child_client_link.cpp
  child_client_session.h child_client_session.cpp
  child_client_route.h child_client_route.cpp
  child_client_model.h child_client_model.cpp
  app_parent_model.h app_parent_model.cpp
)
target_include_directories(zelmora_client_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zelmora_client_core PUBLIC zelmora_host zelmora_platform Qt6::Core Qt6::Network)
target_compile_definitions(zelmora_client_core PUBLIC
  ZELMORA_DEFAULT_SERVICE_URL="${ZELMORA_SERVICE_URL}")

# The clients themselves derive from the screen host, which needs the UI kit
# and the island.
if(TARGET zelmora_ui AND TARGET zelmora_island)
  add_library(zelmora_client STATIC
    child_client.h child_client.cpp child_client_screens.cpp
    app.h app.cpp app_entry.cpp app_parent.cpp app_parent_tabs.cpp
  )
  target_include_directories(zelmora_client PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  # The update service (zelmora_boot) and the notice and about screens
  # (zelmora_info_screens) are defined later, in the boot room.
  target_link_libraries(zelmora_client PUBLIC zelmora_client_core zelmora_host zelmora_ui zelmora_island
    zelmora_boot zelmora_info_screens zelmora_platform Qt6::Widgets Qt6::Network)
endif()
