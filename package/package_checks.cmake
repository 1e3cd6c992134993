# Read by cpack before it makes a package. A Debian package's Depends come
# from dpkg-shlibdeps (dpkg-dev); without it cpack would make a package that
# names no library at all, so it stops instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(ZOLT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT ZOLT_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing, so the package's Depends cannot be "
                        "found: install dpkg-dev")
  endif()
endif()
