# The manual page's lint, the installed tree and the Debian package. Each runs
# as a CMake script and reports "SKIPPED:" (a skipped test) when a tool it
# needs is missing.
set(ZOLT_PACKAGE_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/package)

add_test(NAME package_man_page_lint
  COMMAND ${CMAKE_COMMAND} -DMAN_PAGE=${PROJECT_SOURCE_DIR}/doc/zolt.1
          -P ${ZOLT_PACKAGE_SCRIPTS}/man_page_lint.cmake)

add_test(NAME package_install_tree
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/package-install
          -P ${ZOLT_PACKAGE_SCRIPTS}/install_tree.cmake)

add_test(NAME package_debian
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/package-deb
          -P ${ZOLT_PACKAGE_SCRIPTS}/debian_package.cmake)

set_tests_properties(package_man_page_lint package_install_tree package_debian
  PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:" TIMEOUT 300)
# cpack installs the same tree again: keep the two apart in a parallel run.
set_tests_properties(package_install_tree package_debian PROPERTIES RESOURCE_LOCK zolt_install)
