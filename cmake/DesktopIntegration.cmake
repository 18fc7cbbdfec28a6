# Desktop integration on Linux: a .desktop entry, MIME types for .vqel and .rqel, and the
# icon in the hicolor theme, so that a file manager opens those files with Kessvane.
# Everything is in the install component "desktop".
include(GNUInstallDirs)
set(KV_RESOURCES ${PROJECT_SOURCE_DIR}/resources)

add_executable(kv_ico_to_png ${KV_RESOURCES}/ico_to_png.cpp)
target_link_libraries(kv_ico_to_png PRIVATE kv_options Qt6::Gui)

set(kv_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(kv_icon_pngs)
foreach(size 48 256)
  set(png ${kv_icon_dir}/${size}/kessvane.png)
  list(APPEND kv_icon_pngs ${png})
  # Leak reports of the sanitized build would fail the build over a helper that just exits.
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:kv_ico_to_png> ${KV_RESOURCES}/IMG_8776.ICO ${png} ${size}
    DEPENDS kv_ico_to_png ${KV_RESOURCES}/IMG_8776.ICO
    COMMENT "Icon ${size}x${size} from IMG_8776.ICO" VERBATIM)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          COMPONENT desktop)
endforeach()
add_custom_target(kv_desktop_icons ALL DEPENDS ${kv_icon_pngs})

install(FILES ${KV_RESOURCES}/kessvane-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        COMPONENT desktop)

# The entry names the installed program by its full path, worked out when installing
# (`cmake --install --prefix` may change the prefix after configuring), so that the file
# manager finds it whether or not the bin folder is on PATH. Each install writes its own
# copy, so that installs into several prefixes at once do not share a half-written file.
install(CODE "
  file(READ [[${KV_RESOURCES}/kessvane.desktop]] entry)
  string(REPLACE \"Exec=Kessvane \" \"Exec=\\\"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Kessvane\\\" \"
         entry \"\${entry}\")
  string(RANDOM LENGTH 12 tag)
  set(staging \"${CMAKE_CURRENT_BINARY_DIR}/desktop-entry-\${tag}\")
  file(WRITE \"\${staging}/kessvane.desktop\" \"\${entry}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
       TYPE FILE FILES \"\${staging}/kessvane.desktop\")
  file(REMOVE_RECURSE \"\${staging}\")
" COMPONENT desktop)
