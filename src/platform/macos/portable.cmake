# The macOS layer's portable pieces: the plain C++ that decides what the
# Objective-C++ glue only hands over (FSEvents batches, Core Foundation
# values, print settings, alerts, input sources, the browser command).
# Included from src/platform/CMakeLists.txt on every system, so that their
# table tests (tests/platform/macos) run in Linux CI too.
add_library(tandel_macos_portable STATIC
  ${CMAKE_CURRENT_LIST_DIR}/alert_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fsevents_folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_source_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plist_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_settings.cpp
)
target_include_directories(tandel_macos_portable PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tandel_macos_portable PUBLIC tandel_common)

# The layer's plain C++ files that implement seam functions (so they cannot
# join a library that a Linux program links beside the Linux layer): compiled
# here too, so that a change that breaks them shows on every system.
if(NOT APPLE)
  add_library(tandel_macos_compile_check OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/browser_macos.cpp
    ${CMAKE_CURRENT_LIST_DIR}/child_reaper_waitpid.cpp
  )
  target_include_directories(tandel_macos_compile_check PRIVATE ${PROJECT_SOURCE_DIR}/src)
endif()
