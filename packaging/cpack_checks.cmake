# Read by cpack for each generator it runs.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_MENSAGENS_MAN_PAGES)
  message(FATAL_ERROR "The Debian package needs the manual pages: install scdoc (scripts/setup) and configure again")
endif()
