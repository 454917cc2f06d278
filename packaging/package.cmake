# The Debian package (scripts/package): the installed tree under /usr, the
# dependencies found by dpkg-shlibdeps from what the program and libraries link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zefra)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_CONTACT "zefra maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "site engine: serves, generates, backs up and manages template-based sites")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine's own libraries come with the package; dpkg-shlibdeps looks for them in the build.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The service account is made when the package is installed. libgd and libvips are loaded when
# first used, so dpkg-shlibdeps cannot see them; Debian names their packages after their
# shared-object names (libvips.so.42: libvips42, libgd.so.3: libgd3).
string(REGEX REPLACE "^lib(.*)\\.so\\.([0-9]+)$" "lib\\1\\2" ZEFRA_GD_PACKAGE "${ZEFRA_GD_SONAME}")
string(REGEX REPLACE "^lib(.*)\\.so\\.([0-9]+)$" "lib\\1\\2" ZEFRA_VIPS_PACKAGE "${ZEFRA_VIPS_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, ${ZEFRA_GD_PACKAGE}, ${ZEFRA_VIPS_PACKAGE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Packing takes what is built; scripts/package builds the installed targets first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
