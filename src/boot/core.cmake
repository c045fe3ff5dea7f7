# Build information and the pure update core (manifest tests, decisions,
# the update state file). Used by the client and by zelmora-publish.
if(NOT ZELMORA_UPDATES_BASE_URL MATCHES "^https://.+/$")
  message(FATAL_ERROR "ZELMORA_UPDATES_BASE_URL must be an https:// URL ending in '/' (got '${ZELMORA_UPDATES_BASE_URL}')")
endif()
if(NOT ZELMORA_VERSION_CODE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "ZELMORA_VERSION_CODE must be a positive integer (got '${ZELMORA_VERSION_CODE}')")
endif()

add_library(zelmora_boot_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/build_info.h ${CMAKE_CURRENT_LIST_DIR}/build_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_core.h ${CMAKE_CURRENT_LIST_DIR}/update_core.cpp)
target_link_libraries(zelmora_boot_core PUBLIC zelmora_platform PRIVATE OpenSSL::Crypto)
if(ZELMORA_DEVELOPMENT)
  set(_zelmora_dev_run 1)
else()
  set(_zelmora_dev_run 0)
endif()
target_compile_definitions(zelmora_boot_core PRIVATE
  ZELMORA_PACKAGE_NAME="${ZELMORA_PACKAGE_NAME}"
  ZELMORA_VERSION_CODE=${ZELMORA_VERSION_CODE}
  ZELMORA_VERSION_NAME="${ZELMORA_VERSION_NAME}"
  ZELMORA_UPDATES_BASE_URL="${ZELMORA_UPDATES_BASE_URL}"
  ZELMORA_DEVELOPMENT_RUN=${_zelmora_dev_run})
