# The running release: its version name and build number. The application's update
# check compares the build number with the control server's releases, and the Windows
# host's version resource shows both, so both read them from here.
set(ORVIK_VERSION_NAME "1.0.67")
set(ORVIK_BUILD_NUMBER 75)
