# Installs Sorrel the way a Debian program is laid out -- executables in
# bin/, a desktop entry and hicolor icons so it shows in the menu, man pages,
# the package's copyright and changelog -- and lets CPack turn that layout
# into a .deb (`cpack -G DEB` in the build folder, or tools/package.sh).
# Only what this build makes is installed: a build without Qt has no program,
# hence no desktop entry or icons, but still installs the relay.
include(GNUInstallDirs)

set(SORREL_MAINTAINER "Sorrel developers <sorrel@example.org>"
    CACHE STRING "The Maintainer line of the package")
set(SORREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(SORREL_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${SORREL_PACKAGING_OUT})

# Debian wants man pages and the changelog gzip'ed at the highest level
# and without a time stamp (so the package is reproducible). Done at
# configure time, so a plain `cmake --install` finds them without building a
# separate target; editing a source file reconfigures.
function(sorrel_gzip_configured source output)
  configure_file(${SORREL_PACKAGING_DIR}/${source} ${SORREL_PACKAGING_OUT}/${output} @ONLY)
  execute_process(
    COMMAND gzip -9n -c ${SORREL_PACKAGING_OUT}/${output}
    OUTPUT_FILE ${SORREL_PACKAGING_OUT}/${output}.gz
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${source}")
  endif()
endfunction()

set(SORREL_INSTALLED_PROGRAMS "")
foreach(program IN ITEMS sorrel sorrel-relay)
  if(TARGET ${program})
    list(APPEND SORREL_INSTALLED_PROGRAMS ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    sorrel_gzip_configured(${program}.1 ${program}.1)
    install(FILES ${SORREL_PACKAGING_OUT}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

if(TARGET sorrel)
  # Named after the executable rather than in reverse-DNS form: the project
  # owns no domain, and the window's class ("sorrel") then matches the entry.
  install(FILES ${PROJECT_SOURCE_DIR}/resources/sorrel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # Every drawn size goes into the theme: resources/icon-<size>.png.
  file(GLOB icons CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/icon-*.png)
  foreach(icon IN LISTS icons)
    if(icon MATCHES "/icon-([0-9]+)\\.png$")
      set(size ${CMAKE_MATCH_1})
      install(FILES ${icon}
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME sorrel.png)
    endif()
  endforeach()
  if(EXISTS ${PROJECT_SOURCE_DIR}/resources/icon.svg)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME sorrel.svg)
  endif()
endif()

if(NOT SORREL_INSTALLED_PROGRAMS)
  return()
endif()

sorrel_gzip_configured(changelog changelog)
install(FILES ${SORREL_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${SORREL_PACKAGING_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SORREL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SORREL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live text-art streaming from a webcam or the screen")
set(CPACK_PACKAGE_DESCRIPTION
    "Sorrel (灯塔纸船) turns every frame of a webcam or of the whole screen into
a picture made of characters, shows it in a preview pane and streams it as
HTML fragments to a streaming server over one persistent TCP connection.
The server can pause, resume or close the stream. The URL history and the
short messages sent while away are kept in a small SQLite database.

The package also holds sorrel-relay, a server that takes these streams and
shows them to viewers in a web browser.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries come from what the binaries link; the fonts are what the program
# measures its glyphs on and draws its Chinese texts with, which no binary
# names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
# Folders the install creates on its way get 0755 whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# `package_source` packs what the repository holds, not the build folders.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/;/build[^/]*/;/out/")
include(CPack)
