# The Debian packages, made by `cpack -G DEB` in the build folder (scripts/package does it all):
# velmo (the programs), libvelmo-dde2 (the DDE library, named after its SONAME's major),
# libvelmo-dde-dev (its development files) and python3-velmo-dde (its Python module), one per
# install component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VENDOR "The Velmo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMO_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development python)
# The maintainer scripts as executables, the triggers file as a plain one, as dpkg wants them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Depends: what the binaries link (dpkg-shlibdeps), and beside it what they start or read.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our library is not installed while its users are packaged: dpkg-shlibdeps finds it here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/dde)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# A program built against 1.0 runs with any later libvelmo-dde.so.2.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(exact_version "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME velmo)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
# The session bus carries DDE; Liberation Sans stands in for the form's font; Qt's further
# platform plugins, which libqt6gui6 only recommends (its own X11 plugin is all that we need).
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${dde_package} ${exact_version}, \
default-dbus-session-bus | dbus-session-bus, fonts-liberation, qt6-qpa-plugins")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS gmt-gshhg-low)
# The finer shorelines, for harbours and coasts; Velmo reads them when they are there.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "gmt-gshhg-high, gmt-gshhg-full")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "DDE client and map server over the D-Bus session bus
client_Velmo builds a position frame (code, latitude, longitude, label,
category, tag and checksum) and hands it to the Velmo map display server in a
DDE conversation. Velmo shows each position it receives on a world map and
writes each request to its standard output, one line each, for scripts.

DDE is carried over the user's D-Bus session bus by the library in
${dde_package}.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${dde_package})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The loader's cache is refreshed by libc's trigger.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "DDE Management Library over the D-Bus session bus
The calls, constants and callback transactions of the DDE Management Library
(DdeInitializeA to DdeClientTransaction), carried over the user's D-Bus
session bus with sd-bus. A client and a server may live in one process; each
instance runs on an event loop of its own, which the program's loop serves
through one descriptor. It links no toolkit.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelmo-dde-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${dde_package} ${exact_version}")
# For the header-only adapters to a Qt or a GLib main loop.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "qt6-base-dev, libglib2.0-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "DDE Management Library over D-Bus - development files
The calls, constants and callback transactions of the DDE Management Library
(DdeInitializeA to DdeClientTransaction), carried over the user's D-Bus
session bus with sd-bus.

This package holds the C header ddeml.h (and its win_types.h), the adapters
to Qt's and GLib's event loops (ddeml_qt.h, ddeml_glib.h), the CMake
package VelmoDde, the pkg-config module velmo-dde, the wire protocol and
examples in C and C++ on a plain poll() loop, on GLib's and on Qt's.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-velmo-dde)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# The module calls the library by its SONAME, through ctypes: no binary tells dpkg-shlibdeps so.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${dde_package} (>= ${PROJECT_VERSION}), python3 (>= 3.11)")
# Byte-compiled on install and cleaned on removal, as Debian's Python packages are.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/python3-velmo-dde/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/python3-velmo-dde/prerm)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "DDE Management Library over D-Bus - Python 3 module
The module velmo_dde: DDE conversations (execute, request, poke and advise
links) and DDE servers with their topics and handlers, for Python scripts,
carried over the user's D-Bus session bus by the library in ${dde_package},
which it calls through ctypes. A server runs on asyncio's loop or on a
blocking loop of its own. Text goes as Windows-1252 (CF_TEXT) or UTF-16
(CF_UNICODETEXT); a character that the format cannot carry raises.

help(velmo_dde) is its reference.")

include(CPack)
