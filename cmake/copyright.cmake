# The Debian copyright file, in the machine-readable format, made from LICENSE
# so that the licence text has one home: its copyright line gives the
# Copyright field, the paragraphs after it the licence body.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n")
  message(FATAL_ERROR "LICENSE has no line 'Copyright (c) YEAR HOLDER' followed by a blank line")
endif()
set(holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\nCopyright \\(c\\) [^\n]+\n\n" "" license_text "${license_text}")
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
# A licence paragraph is a continuation line each, a blank line a lone " .".
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quelmorn.v2
Upstream-Contact: ${QUELMORN_CONTACT}

Files: *
Copyright: ${holder}
License: Expat
 ${license_text}
")
