# Makes the installer tests' package with wixl (Debian's wixl package). Run by ctest as
# the MakeTestInstaller fixture: -DWIXL, -DSOURCE (the .wxs) and -DOUT (the .msi).
if(NOT WIXL)
  message(FATAL_ERROR "wixl is not installed: run scripts/install-deps.sh")
endif()
get_filename_component(out_folder "${OUT}" DIRECTORY)
get_filename_component(source_folder "${SOURCE}" DIRECTORY)
file(MAKE_DIRECTORY "${out_folder}")
file(REMOVE "${OUT}")
# wixl finds the package's files from its working folder.
execute_process(COMMAND "${WIXL}" -a x64 -o "${OUT}" "${SOURCE}"
  WORKING_DIRECTORY "${source_folder}" RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${OUT}")
  message(FATAL_ERROR "wixl could not make ${OUT} (${result})")
endif()
