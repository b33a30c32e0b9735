# The Debian package "sorvik" (scripts/package.sh): what `cmake --install` puts under /usr, with
# the programs' manual pages, the copyright and the changelog where Debian keeps them. Its
# dependencies are what dpkg-shlibdeps finds the programs and modules linking, and what they load
# by name on first use (SORVIK_PACKAGE_LOADED).
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The package is built for /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr "
    "(GNUInstallDirs then names /usr's folders), not ${CMAKE_INSTALL_PREFIX}")
endif()
set(SORVIK_DEBIAN ${CMAKE_CURRENT_SOURCE_DIR}/Resources/debian)

# One version everywhere: the project's, the changelog's newest entry and the metainfo's newest release.
file(STRINGS ${SORVIK_DEBIAN}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^sorvik \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "Resources/debian/changelog's newest entry is '${changelog_head}', the project is ${PROJECT_VERSION}")
endif()
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/Resources/desktop/io.github.sorvik.Sorvik.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\"" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "the metainfo's newest release is '${CMAKE_MATCH_1}', the project is ${PROJECT_VERSION}")
endif()

# Manual pages and the changelog compressed as Debian wants them (gzip -9n: no name, no time).
find_program(SORVIK_GZIP gzip REQUIRED)
set(SORVIK_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package-docs)
set(compressed "")
foreach(source sorvik.1 sorvik-agent.1 changelog)
  set(output ${SORVIK_PACKAGE_DOCS}/${source}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SORVIK_PACKAGE_DOCS}
    COMMAND ${SORVIK_GZIP} -9n -c ${SORVIK_DEBIAN}/${source} > ${output}
    DEPENDS ${SORVIK_DEBIAN}/${source} VERBATIM)
  list(APPEND compressed ${output})
endforeach()
add_custom_target(SorvikPackageDocs ALL DEPENDS ${compressed})
# sorvik-app, which `sorvik` starts, shares its page.
file(MAKE_DIRECTORY ${SORVIK_PACKAGE_DOCS})
file(CREATE_LINK sorvik.1.gz ${SORVIK_PACKAGE_DOCS}/sorvik-app.1.gz SYMBOLIC)
install(FILES ${SORVIK_PACKAGE_DOCS}/sorvik.1.gz ${SORVIK_PACKAGE_DOCS}/sorvik-agent.1.gz
  ${SORVIK_PACKAGE_DOCS}/sorvik-app.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SORVIK_DEBIAN}/copyright ${SORVIK_PACKAGE_DOCS}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sorvik)

# Loaded by name, so no linker records them: Qt's X11 platform plugin and its Chinese texts, the
# player's GStreamer elements, Tesseract's Chinese and English data.
set(SORVIK_PACKAGE_LOADED
  qt6-qpa-plugins qt6-translations-l10n
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  tesseract-ocr-chi-sim tesseract-ocr-eng)
list(JOIN SORVIK_PACKAGE_LOADED ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Chinese names drawn with a font that has them; folders opened where no file manager answers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, xdg-utils")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Sorvik developers <sorvik@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/sorvik/sorvik)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gathers creative assets into projects and checks deliveries")
# CPack puts the summary in front, as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sorvik gathers the creative assets scattered over many folders (the outputs
of AI tools, downloads, project folders) into projects, without moving or
copying the original files, and prepares checked delivery packages from them.
It indexes the folders you connect, matches each file to a project by its
name, folder and content (text in images is recognised on the device), keeps
what it cannot place in an inbox, and exports role folders with a JSON
manifest and a Markdown report, every copy checked by SHA-256.
.
The command-line agent sorvik-agent lets AI tools read the library and
prepare and verify hand-off packages, in JSON.")
include(CPack)
