# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
foreach(deb ${CPACK_PACKAGE_FILES})
  execute_process(COMMAND sh ${CPACK_QX_TOOLS}/deb_installed_size.sh ${deb} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not set the Installed-Size of ${deb}")
  endif()
endforeach()
