# kv_folder_libraries(<name> DEPS <targets...> UI_DEPS <targets...>)
# Builds the folder's sources into two static libraries: <name> from every .cpp that is not
# a window, linking Qt Core only, and <name>_ui from the *_window.cpp files, on top of
# kv_ui (the only other library that links Qt Widgets). Files are globbed so that adding a
# unit needs no edit here.
function(kv_folder_libraries name)
  cmake_parse_arguments(L "" "" "DEPS;UI_DEPS" ${ARGN})
  file(GLOB core_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB ui_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_window.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*_window.h)
  list(REMOVE_ITEM core_src ${ui_src})
  add_library(${name} STATIC ${core_src})
  target_link_libraries(${name} PUBLIC kv_platform ${L_DEPS})
  if(ui_src)
    add_library(${name}_ui STATIC ${ui_src})
    target_link_libraries(${name}_ui PUBLIC ${name} kv_ui ${L_UI_DEPS})
  endif()
endfunction()
