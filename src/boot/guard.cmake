# The update service object: checks, downloads, boot mounting, health
# reports, release notes and the installer offer.
add_library(zelmora_boot STATIC
  ${CMAKE_CURRENT_LIST_DIR}/update_guard.h
  ${CMAKE_CURRENT_LIST_DIR}/update_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_guard_boot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_guard_notes.cpp)
target_link_libraries(zelmora_boot PUBLIC zelmora_boot_core zelmora_platform Qt6::Gui Qt6::Network QCoro6::Core)
