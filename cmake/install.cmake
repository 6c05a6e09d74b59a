# What `cmake --install` puts where, and the packages CPack makes of it:
# on Linux a Debian package (bin/, the desktop entry, the icons, the man
# pages); for Windows a zip of the two programs with the README and the
# licence texts of everything linked into them.
include(GNUInstallDirs)

set(MARIVENT_PROGRAMS marivent)
if(TARGET marivent-convert)
  list(APPEND MARIVENT_PROGRAMS marivent-convert)
endif()
if(TARGET marivent-browser)
  list(APPEND MARIVENT_PROGRAMS marivent-browser)
endif()

set(CPACK_PACKAGE_NAME marivent)
set(CPACK_PACKAGE_VENDOR "Marivent converter developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter for the resource archives of the game Marivent")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # A portable folder: the programs (the command line, the dialog and the
  # browser's launcher) beside their README and licences.
  install(TARGETS ${MARIVENT_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  # Linked in statically: libpng, zlib and libdeflate, the HTTP server's header,
  # the command-line parser, and the compiler's run-time parts (libgcc,
  # libstdc++, the MinGW-w64 C run-time and its thread library).
  set(MARIVENT_LICENCES
      libpng=/usr/share/doc/libpng-dev/copyright
      zlib=/usr/share/doc/libz-mingw-w64-dev/copyright
      libdeflate=/usr/share/doc/libdeflate-dev/copyright
      cpp-httplib=/usr/share/doc/libcpp-httplib-dev/copyright
      CLI11=/usr/share/doc/libcli11-dev/copyright
      gcc-runtime=/usr/share/doc/gcc-mingw-w64-base/copyright
      mingw-w64-runtime=/usr/share/doc/mingw-w64-common/copyright)
  foreach(licence ${MARIVENT_LICENCES})
    string(REPLACE "=" ";" licence ${licence})
    list(GET licence 0 name)
    list(GET licence 1 file)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "The licence text ${file} of ${name} is missing")
    endif()
    install(FILES ${file} DESTINATION licences RENAME ${name}.txt)
  endforeach()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME marivent-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  install(TARGETS ${MARIVENT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_subdirectory(data)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Marivent converter developers <marivent@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGE_DESCRIPTION "The game Marivent keeps its resources in .arc archives. marivent unpacks
them on the command line (extract, list, cat, test) and packs edited files
again (pack); marivent browse shows them in your web browser, with previews,
extraction and the replacing of images; marivent-convert does the conversion
in a window with a Japanese interface. Bitmaps are written as BMP or PNG,
other entries unchanged.")
  # The libraries the programs link, from the binaries themselves.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(TARGET marivent-convert)
    # Loaded at run time, so no library dependency names them: Qt's Japanese
    # texts for the standard dialogs and the dialog's font.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-ipafont-gothic")
  endif()
endif()

include(CPack)
