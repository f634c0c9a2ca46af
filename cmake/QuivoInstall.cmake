# `cmake --install <build> [--prefix <folder>]`: the desktop program and quivo-invoke, Quivo's own
# desktop entry for the application menu, and its icon in the hicolor theme at every drawn size.
include(GNUInstallDirs)

set(QUIVO_APP_ID com.pemrow.quivo)
set(_quivo_app_dir ${PROJECT_SOURCE_DIR}/src/app)

if(TARGET quivo)
  install(TARGETS quivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS quivo-invoke RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${_quivo_app_dir}/${QUIVO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 256)
  install(FILES ${_quivo_app_dir}/icons/quivo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${QUIVO_APP_ID}.png)
endforeach()
