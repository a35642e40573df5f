# The program packs the browser application itself: from builds/gui.kiv/ in its working directory, into a file beside it.
file(GLOB_RECURSE web_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*)
set(ORVAN_WEB_STORE ${PROJECT_BINARY_DIR}/gui.kiv)
set(staging ${PROJECT_BINARY_DIR}/web_staging)

add_custom_command(OUTPUT ${ORVAN_WEB_STORE}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVAN_WEB_STORE} ${staging}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/web ${staging}/builds/gui.kiv
    COMMAND ${CMAKE_COMMAND} -E chdir ${staging} $<TARGET_FILE:orvan> --build-web
    DEPENDS orvan ${web_files}
    COMMENT "Packing web/ into gui.kiv")
add_custom_target(web ALL DEPENDS ${ORVAN_WEB_STORE})
