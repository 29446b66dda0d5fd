# Packages made by CPack from a release tree: a Debian package where the
# target is Linux, a zip where it is Windows. scripts/packages.sh drives it.

set(CPACK_PACKAGE_NAME quelmorn.v2)
set(CPACK_PACKAGE_VENDOR "the quelmorn.v2 authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a raw binary grid of floats into a text grid file")
# Lines of at most 72 characters, as a Debian long description wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "quelmorn.v2 reads a raw binary grid of single-precision values that\n"
  "covers a longitude/latitude rectangle at 0.1 degree, asks for the\n"
  "rectangle on the console, and writes a text grid file: a header line,\n"
  "then one line per node with longitude, latitude and value.\n"
  "quelmorn.v2-sample-grid writes sample grids of a known field.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# dpkg-shlibdeps reads the libraries of the build machine's own architecture
# only, so a cross build takes its dependencies from here (scripts/packages.sh
# passes those of the native package: the same sources give the same ones).
set(QUELMORN_DEB_DEPENDS "" CACHE STRING "Depends field of a cross-built Debian package")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME quelmorn.v2-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME quelmorn.v2-${PROJECT_VERSION}-win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  # The package's version and its changelog's newest entry must agree:
  # checked as the package is made, so that any version configures.
  set(CPACK_QUELMORN_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
  list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/changelog-check.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME quelmorn.v2)
  # One package per group of install components: the tool's (its programs
  # and pages, Runtime, and its documents, Documentation), and where it is
  # built the raster companion's, which needs GDAL and so the tool's package
  # must not carry.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Runtime Documentation)
  set(CPACK_COMPONENT_RUNTIME_GROUP tool)
  set(CPACK_COMPONENT_DOCUMENTATION_GROUP tool)
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME quelmorn.v2)
  set(CPACK_DEBIAN_TOOL_FILE_NAME DEB-DEFAULT)
  # CPack would put the one summary above every package's description: each
  # description opens with its own summary instead, and the summary is left
  # at CPack's default, which CPack then leaves out.
  set(CPACK_DEBIAN_TOOL_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  if(QUELMORN_HAVE_FROM_RASTER)
    list(APPEND CPACK_COMPONENTS_ALL FromRaster)
    set(CPACK_COMPONENT_FROMRASTER_GROUP from_raster)
    set(CPACK_DEBIAN_FROM_RASTER_PACKAGE_NAME quelmorn.v2-from-raster)
    set(CPACK_DEBIAN_FROM_RASTER_FILE_NAME DEB-DEFAULT)
    # It runs the tool of the same version; dpkg-shlibdeps adds GDAL's library.
    set(CPACK_DEBIAN_FROM_RASTER_PACKAGE_DEPENDS "quelmorn.v2 (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_FROM_RASTER_PACKAGE_SECTION science)
    string(CONCAT CPACK_DEBIAN_FROM_RASTER_DESCRIPTION
      "put any raster GDAL reads through quelmorn.v2 in one command\n"
      "quelmorn.v2-from-raster puts one band of a raster that GDAL reads\n"
      "(GeoTIFF, netCDF and the rest) on the 0.1-degree lattice of longitude\n"
      "and latitude with GDAL's warper, applies its scale and offset, marks\n"
      "the cells without data, and has quelmorn.v2 convert the values into a\n"
      "text grid file, with the bounds worked out and checked.")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUELMORN_CONTACT}")
  if(CMAKE_CROSSCOMPILING)
    # CPack would name the build machine's architecture. dpkg knows the
    # target's Debian name (i686 is i386, ARM's float ABI makes armhf or
    # armel); without it, the processor's name stands in.
    find_program(QUELMORN_DPKG_ARCHITECTURE dpkg-architecture)
    if(QUELMORN_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
      execute_process(COMMAND ${QUELMORN_DPKG_ARCHITECTURE} -qDEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
                      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
      string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
      if(processor MATCHES "^(aarch64|arm64)$")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
      elseif(processor MATCHES "^(x86_64|amd64)$")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
      else()
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${processor})
      endif()
    endif()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QUELMORN_DEB_DEPENDS}")
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
