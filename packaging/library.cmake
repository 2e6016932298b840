# The DDE library: runtime in libvelmo-dde2 (named after its SONAME's major); header, link, CMake
# package and pkg-config module in libvelmo-dde-dev. Its version is the library's own (dde/).
include(CMakePackageConfigHelpers)
get_target_property(dde_version dde VERSION)
get_target_property(dde_soversion dde SOVERSION)
set(dde_package libvelmo-dde${dde_soversion})
set(dde_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/VelmoDde)
set(dde_pkgconfigdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(TARGETS dde EXPORT VelmoDde
        LIBRARY COMPONENT library NAMELINK_COMPONENT development
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmo-dde COMPONENT development)
install(EXPORT VelmoDde NAMESPACE VelmoDde:: FILE VelmoDdeTargets.cmake DESTINATION ${dde_cmakedir}
        COMPONENT development)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VelmoDdeConfigVersion.cmake
                                 VERSION ${dde_version} COMPATIBILITY SameMajorVersion)
install(FILES dde/VelmoDdeConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/VelmoDdeConfigVersion.cmake
        DESTINATION ${dde_cmakedir} COMPONENT development)
file(RELATIVE_PATH pc_to_prefix /prefix/${dde_pkgconfigdir} /prefix)
configure_file(dde/velmo-dde.pc.in velmo-dde.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmo-dde.pc DESTINATION ${dde_pkgconfigdir}
        COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/protocol.md DESTINATION ${velmo_docdir}/libvelmo-dde-dev
        COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples/
        DESTINATION ${velmo_docdir}/libvelmo-dde-dev/examples COMPONENT development)
velmo_package_documents(${dde_package} library)
velmo_package_documents(libvelmo-dde-dev development)

set(example_flags)
if(VELMO_SANITIZE)
  set(example_flags "-fsanitize=address,undefined")
endif()
add_test(NAME dde_example COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-dde-example ${CMAKE_BINARY_DIR})
set_tests_properties(dde_example PROPERTIES
  ENVIRONMENT "CMAKE=${CMAKE_COMMAND};EXAMPLE_CXXFLAGS=${example_flags}" TIMEOUT 180 LABELS packaging)
