# VelmoDde: the DDE Management Library over the D-Bus session bus, as target VelmoDde::dde.
# It links no toolkit: a program that uses the adapter for Qt (ddeml_qt.h) or GLib (ddeml_glib.h)
# finds and links that toolkit itself.
include("${CMAKE_CURRENT_LIST_DIR}/VelmoDdeTargets.cmake")
