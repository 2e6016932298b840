# The Python module velmo_dde (dde/python), in package python3-velmo-dde. Under /usr it
# goes where Debian's own Python packages are, which every Python 3 version reads; elsewhere (such
# as /usr/local) where Debian's Python reads a local site's packages, a folder of its version.
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(python_dir lib/python3/dist-packages)
else()
  set(python_dir lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages)
endif()
set(VELMO_PYTHON_DIR ${python_dir} CACHE STRING "Where velmo_dde is installed, under the prefix")
# Byte-compiled on the user's machine (the package's postinst), never shipped.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/dde/python/velmo_dde
        DESTINATION ${VELMO_PYTHON_DIR} COMPONENT python PATTERN __pycache__ EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/dde/python/README.md
        DESTINATION ${velmo_docdir}/python3-velmo-dde COMPONENT python)
velmo_package_documents(python3-velmo-dde python)
