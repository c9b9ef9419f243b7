# The manual page and the documents, and the Debian package that CPack makes
# of them: cpack -G DEB in the build folder (sh scripts/package.sh).

# Debian keeps manual pages and changelogs compressed with gzip -9n (no name or
# time stamp, so that a rebuild gives the same bytes); man reads them so too.
set(compressed)
foreach(source docs/Veltrin.scr.1 docs/debian/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
  list(APPEND compressed ${output})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Veltrin.scr.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where README.md looks for its pictures.
install(DIRECTORY docs/screenshots DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_PACKAGE_NAME veltrin)
set(CPACK_PACKAGE_VENDOR "Veltrin")
set(CPACK_PACKAGE_CONTACT "Veltrin maintainers <maintainers@users.noreply.c-seed-d33cd03e.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen saver and screen locker for X11")
set(CPACK_PACKAGE_DESCRIPTION
    "Veltrin blanks the screen to black, hides the pointer and grows a dot at\n"
    "the centre of the screen, white and green by turns. Any click or key ends\n"
    "it, or with a password set only the right password does. It holds the X\n"
    "keyboard and pointer grabs and keeps its windows above every other while\n"
    "it runs.\n"
    "\n"
    "Veltrin.scr is started by a screen-saver daemon such as xss-lock or\n"
    "xautolock.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps (Debian's libqt6gui6 holds the X11
# platform plugin). The forms ask for these faces by name, which no tool sees:
# a minimal system has no fonts at all.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-comic-neue")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xss-lock | xautolock")
include(CPack)
