# The Debian package of the Linux tools: `cmake --build TREE --target package` (or cpack in the
# tree) writes TREE/tessary_VERSION_ARCH.deb with kelread, kel-thumbnailer, their manual pages,
# the thumbnailer entry and the drawing's MIME type, all under /usr. Build it from a Release
# tree without the tests or sanitizers: what the package holds is what the install rules install.
#
# The package needs no maintainer script: shared-mime-info declares an interest trigger on
# /usr/share/mime/packages, so dpkg runs update-mime-database whenever a package installs or
# removes a file there, ours included.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tessary)
set(CPACK_PACKAGE_CONTACT "Tessary developers <dev@tessary.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kel drawing tools: summary properties and file-manager thumbnails")
# The long description below the summary line; CPack indents it and marks the empty line.
set(CPACK_PACKAGE_DESCRIPTION
    "kelread prints the summary properties of Kel CAD drawings as JSON lines or
CSV and writes their stored preview pictures as PNG or BMP files.

kel-thumbnailer gives the freedesktop file managers (GNOME Files, Nemo, Caja,
Thunar through tumbler) thumbnails of drawings, and the package registers
the drawing's MIME type, application/x-kel-drawing.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Installed below /usr, through DESTDIR: the install step sees a staged install and leaves the
# MIME database to the trigger.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The libraries' packages from the programs' own dependencies when dpkg-shlibdeps (dpkg-dev) is
# there to work them out; otherwise the libraries a C++ program linked against zlib needs.
find_program(TESSARY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TESSARY_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), zlib1g (>= 1:1.1.4), shared-mime-info")
endif()
include(CPack)
