# VelmoDde: the DDE Management Library over the D-Bus session bus, as target VelmoDde::dde.
# Its instances are served by the event loop of a QCoreApplication, so Qt Core comes with it.
include(CMakeFindDependencyMacro)
find_dependency(Qt6 COMPONENTS Core)
include("${CMAKE_CURRENT_LIST_DIR}/VelmoDdeTargets.cmake")
