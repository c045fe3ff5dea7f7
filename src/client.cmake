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
target_link_libraries(zelmora_client_core PUBLIC zelmora_platform Qt6::Core Qt6::Network)
target_compile_definitions(zelmora_client_core PUBLIC
  ZELMORA_DEFAULT_SERVICE_URL="${ZELMORA_SERVICE_URL}")
