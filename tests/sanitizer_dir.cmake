# Run by ctest as a script (cmake -DDIR=... -DSUPPRESSIONS=... -P): the sanitize build's folder
# outside the checkout, where every process of the run can write its report and read the
# LeakSanitizer suppressions, the desktop session's own user too (it cannot enter a checkout
# in root's home, mode 0700). Reports of earlier runs stay until tools/test-sanitize.sh clears them.
file(MAKE_DIRECTORY "${DIR}/reports")
execute_process(COMMAND chmod 1777 "${DIR}/reports" COMMAND_ERROR_IS_FATAL ANY)  # file(CHMOD) has no sticky bit
configure_file("${SUPPRESSIONS}" "${DIR}/lsan.supp" COPYONLY)
file(CHMOD "${DIR}/lsan.supp" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
