# `make package`: a Debian package of the program and its manual page, made
# by CPack from the install rules. Its dependencies are read off the binary
# (dpkg-shlibdeps), so they follow whatever libraries the build linked. The
# sound libraries are loaded at run time instead, and the program is silent
# without them: they are recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jivex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "joke command shell on an 80x25 DOS screen")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Jivex takes over an 80x25 text screen in the terminal, shows a DOS prompt\n\
and answers every command with a joke instead of carrying it out: text,\n\
animations, PC-speaker noise and fake crashes. It changes nothing on disk\n\
and gives the terminal back as it found it.")
# Debian asks for a name and an address; .invalid is a domain that never
# exists (RFC 2606): set your own when you publish the package.
set(JIVEX_PACKAGE_CONTACT "Jivex developers <jivex@jivex.invalid>" CACHE STRING
    "The package's Maintainer field: a name and a mail address")
set(CPACK_PACKAGE_CONTACT ${JIVEX_PACKAGE_CONTACT})
# A command shell, if a joke one: Debian's section for shells (its games
# section is for programs in /usr/games).
set(CPACK_DEBIAN_PACKAGE_SECTION shells)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0, libasound2")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_docs.cmake)
set(CPACK_JIVEX_COPYRIGHT ${PROJECT_SOURCE_DIR}/cmake/copyright)  # for that script
include(CPack)

# The guest service over SSH: the sshd drop-in, the pam_limits file and the
# HAProxy configuration for several machines, as
# examples that serve nothing until an administrator copies them into place
# (README, jivex(6)).
install(FILES ${PROJECT_SOURCE_DIR}/ssh/jivex-guest.conf
        DESTINATION share/doc/jivex/examples/sshd_config.d)
install(FILES ${PROJECT_SOURCE_DIR}/ssh/limits.conf
        DESTINATION share/doc/jivex/examples/limits.d RENAME jivex-guest.conf)
install(FILES ${PROJECT_SOURCE_DIR}/ssh/haproxy.cfg DESTINATION share/doc/jivex/examples/haproxy)
install(FILES ${PROJECT_SOURCE_DIR}/doc/guest-service.md DESTINATION share/doc/jivex)
