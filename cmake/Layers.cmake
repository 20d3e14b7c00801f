# The core is built as one static library per layer. A layer sees the headers of its own folder
# and of the layers under it, and nothing else: each library gets an include folder of its own
# that holds links to just those folders, so an upward #include does not compile.
#
#   veltro_layer(NAME FOLDER [BELOW lower-layer...] [LINK other-libraries...]
#                [EXCEPT file-names...])
#
# Layers are declared from the bottom up; BELOW names layers declared before. EXCEPT leaves
# source files of the folder out of the library (their headers stay visible).
function(veltro_layer name folder)
  cmake_parse_arguments(LAYER "" "" "BELOW;LINK;EXCEPT" ${ARGN})
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  set(visible ${folder})
  foreach(lower ${LAYER_BELOW})
    get_target_property(lower_visible veltro_${lower} VELTRO_VISIBLE)
    list(APPEND visible ${lower_visible})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(dir ${visible})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/src/${dir} ${view}/${dir} SYMBOLIC)
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(left_out ${LAYER_EXCEPT})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/src/${folder}/${left_out})
  endforeach()
  if(sources)
    add_library(veltro_${name} STATIC ${sources})
    target_include_directories(veltro_${name} PUBLIC ${view} ${VELTRO_GENERATED_DIR})
    set(scope PUBLIC)
    veltro_warnings(veltro_${name})
  else()
    add_library(veltro_${name} INTERFACE)
    target_include_directories(veltro_${name} INTERFACE ${view} ${VELTRO_GENERATED_DIR})
    set(scope INTERFACE)
  endif()
  foreach(lower ${LAYER_BELOW})
    target_link_libraries(veltro_${name} ${scope} veltro_${lower})
  endforeach()
  if(LAYER_LINK)
    target_link_libraries(veltro_${name} ${scope} ${LAYER_LINK})
  endif()
  set_target_properties(veltro_${name} PROPERTIES VELTRO_VISIBLE "${visible}")
endfunction()
