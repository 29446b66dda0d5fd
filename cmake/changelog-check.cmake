# The packages' version and their changelog's newest entry must agree. Run
# where packages are made, never at configure, so that a tree of another
# version (a bump, a snapshot) configures, builds and tests:
#   - by CPack, before it packs (CPACK_PRE_BUILD_SCRIPTS);
#   - by scripts/packages.sh, before it builds:
#     cmake -DQUELMORN_CPACK_CONFIG=BUILD/CPackConfig.cmake -P cmake/changelog-check.cmake
if(DEFINED QUELMORN_CPACK_CONFIG)
  include(${QUELMORN_CPACK_CONFIG})
endif()
file(STRINGS ${CPACK_QUELMORN_CHANGELOG} newest LIMIT_COUNT 1)
string(REPLACE "\\;" ";" newest "${newest}")  # a list element keeps its ; escaped
string(FIND "${newest}" "quelmorn.v2 (${CPACK_PACKAGE_VERSION}) " at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "packaging/changelog begins with '${newest}', not with an entry for ${CPACK_PACKAGE_VERSION}: "
                      "give it one before making packages")
endif()
