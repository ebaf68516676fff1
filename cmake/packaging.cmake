# The Debian package, made by `cpack` from a configured build (scripts/package does all of it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME filelist)
set(CPACK_PACKAGE_CONTACT "Seed 68729165 maintainers <maintainers@users.noreply.c-seed-68729165.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list every file below a folder, one full path per line")
set(CPACK_PACKAGE_DESCRIPTION "A small desktop utility with one window: type a folder, press one of three
buttons, and read every file below that folder, one full path per line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
# Libraries come from the binary; the platform plugin that opens the window is loaded at run time,
# where dpkg-shlibdeps cannot see it, and libqt6gui6 only recommends it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
include(CPack)
