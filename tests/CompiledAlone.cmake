# The test programs' files are compiled a few at a time as one unit, on Linux (tests/) and in the
# Windows build (tests/windows/) alike. These files define file-local names that a neighbour
# defines too, or bring two helpers of one name together, so each is compiled on its own.
# Included by each folder that builds test programs: the property holds in the folder that sets it.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/unit/app/identify_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit/archive/unpack_bound_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit/identity/device_identity_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit/platform/fake_udisks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit/update/memory_layout_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/integration/cli_usage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/integration/hostile_server_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/integration/unfinished_update_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows/folder_tree_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows/folders_test.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
