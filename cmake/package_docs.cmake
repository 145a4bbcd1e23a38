# Run by CPack once the package's files are laid out and before they are
# packed (CPACK_PRE_BUILD_SCRIPTS): what Debian asks of a package's
# documentation. The manual page gzipped, as man finds it; the changelog a
# native package carries; the copyright file. gzip -n keeps no name or time,
# so that two builds of the same source give the same files.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share")
set(docs "${root}/doc/jivex")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # SOURCE_DATE_EPOCH where set
file(WRITE "${docs}/changelog"
  "jivex (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Jivex ${CPACK_PACKAGE_VERSION}.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
configure_file("${CPACK_JIVEX_COPYRIGHT}" "${docs}/copyright" COPYONLY)
foreach(file "${docs}/changelog" "${root}/man/man6/jivex.6")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
