# What an install puts where: the tool, the sample-grid tool under its
# installed name, and the documents (on Windows side by side in one folder,
# elsewhere the manual pages and the changelog compressed, and the copyright
# file). Two components, so that a recipe can install the programs alone
# (cmake --install BUILD --component Runtime): Runtime, the programs and
# their manual pages; Documentation, the other documents. Included from the
# top CMakeLists.txt after the targets.
include(GNUInstallDirs)
# GNUInstallDirs names the documents' folder after the project (quelmorn);
# the packages have always named it after the tool. A folder given stands.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quelmorn.v2)
endif()
if(WIN32)
  # Unpacked from a zip into one folder: programs and documents side by side.
  set(QUELMORN_BIN_DIR .)
else()
  set(QUELMORN_BIN_DIR ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS quelmorn.v2 RUNTIME DESTINATION ${QUELMORN_BIN_DIR} COMPONENT Runtime)
# Installed under a name that ties it to the tool; the build tree keeps the
# short one. install(PROGRAMS) does not strip, so a stripping install (CPack's)
# does it here, with the strip of the target's toolchain.
set(sample_tool quelmorn.v2-sample-grid${CMAKE_EXECUTABLE_SUFFIX})
install(PROGRAMS $<TARGET_FILE:make_sample_grid> DESTINATION ${QUELMORN_BIN_DIR} RENAME ${sample_tool}
        COMPONENT Runtime)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUELMORN_BIN_DIR}/${sample_tool}\"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"${CMAKE_STRIP} could not strip ${sample_tool}\")
  endif()
endif()" COMPONENT Runtime)
if(WIN32)
  install(FILES README.md LICENSE DESTINATION . COMPONENT Documentation)
  # Windows has no man: the page goes in as plain text, rendered when the zip
  # is made.
  find_program(QUELMORN_GROFF groff)
  if(QUELMORN_GROFF)
    set(page_text ${PROJECT_BINARY_DIR}/quelmorn.v2.txt)
    install(CODE "execute_process(COMMAND \"${QUELMORN_GROFF}\" -man -Tutf8 -rLL=78n -rHY=0 -P-cbou
                    \"${PROJECT_SOURCE_DIR}/man/quelmorn.v2.1\"
                    OUTPUT_FILE \"${page_text}\" RESULT_VARIABLE status)
                  if(NOT status EQUAL 0)
                    message(FATAL_ERROR \"groff could not render the manual page\")
                  endif()" COMPONENT Runtime)
    install(FILES ${page_text} DESTINATION . COMPONENT Runtime)
  else()
    message(WARNING "groff not found: the zip gets the manual page as roff source")
    install(FILES man/quelmorn.v2.1 DESTINATION . COMPONENT Runtime)
  endif()
else()
  # Manual pages and the changelog go in compressed, as man and the Debian
  # tools expect; gzip -n keeps the name and time out, so the bytes depend on
  # the sources only. They are made at install time, so that an install of a
  # tree that built only the programs (a cross build) still has them.
  find_program(QUELMORN_GZIP gzip REQUIRED)
  # SOURCE, compressed into PACKED at install time, installed as NAME.gz in
  # DESTINATION as part of COMPONENT.
  function(quelmorn_install_compressed source destination component packed)
    get_filename_component(name ${source} NAME)
    install(CODE "file(MAKE_DIRECTORY \"${packed}\")
      execute_process(COMMAND \"${QUELMORN_GZIP}\" -9 -n -c \"${PROJECT_SOURCE_DIR}/${source}\"
                      OUTPUT_FILE \"${packed}/${name}.gz\" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"gzip could not compress ${source}\")
      endif()" COMPONENT ${component})
    install(FILES ${packed}/${name}.gz DESTINATION ${destination} COMPONENT ${component})
  endfunction()
  set(packed ${PROJECT_BINARY_DIR}/packed)
  foreach(page IN ITEMS man/quelmorn.v2.1 man/quelmorn.v2-sample-grid.1)
    quelmorn_install_compressed(${page} ${CMAKE_INSTALL_MANDIR}/man1 Runtime ${packed})
  endforeach()
  quelmorn_install_compressed(packaging/changelog ${CMAKE_INSTALL_DOCDIR} Documentation ${packed})
  include(cmake/copyright.cmake)
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Documentation)
endif()
