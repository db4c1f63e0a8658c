# cmake -DSOURCE=a -DTARGET=b -P CopyIfMissing.cmake: copies a to b unless b exists, so that a file
# the program writes (the saved templates) survives the next build.
if(NOT EXISTS "${TARGET}")
    get_filename_component(folder "${TARGET}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${SOURCE}" "${TARGET}")
endif()
