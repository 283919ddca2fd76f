# Installs the build into a staging folder (DESTDIR), as `cmake --install` would for a user, and
# checks that the bundles land where hosts look and that an LV2 host finds the plug-in there.
#   cmake -DBUILD=<build dir> -DSTAGE=<empty folder> -DLV2_DIR=... -DVST3_DIR=... -DBIN_DIR=...
#         -DLV2LS=lv2ls -DURI=<plug-in URI> -P CheckInstall.cmake
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}" ${CMAKE_COMMAND} --install "${BUILD}"
    RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
    message(FATAL_ERROR "cmake --install failed")
endif()

foreach(expected IN ITEMS
        "${LV2_DIR}/Corvane.lv2/manifest.ttl" "${LV2_DIR}/Corvane.lv2/libCorvane.so"
        "${VST3_DIR}/Corvane.vst3/Contents/x86_64-linux/Corvane.so"
        "${BIN_DIR}/Corvane" "${BIN_DIR}/corvane-render" "${BIN_DIR}/corvane-snapshot")
    if(NOT EXISTS "${STAGE}${expected}")
        message(FATAL_ERROR "not installed: ${expected}")
    endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E env "LV2_PATH=${STAGE}${LV2_DIR}" ${LV2LS}
    OUTPUT_VARIABLE listed)
if(NOT listed MATCHES "${URI}")
    message(FATAL_ERROR "an LV2 host does not find ${URI} in the installed folder:\n${listed}")
endif()
file(REMOVE_RECURSE "${STAGE}")
message(STATUS "installed and found: ${URI}")
