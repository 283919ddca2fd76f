# Decodes every factory response with the reference flac tool (which also checks each file's MD5),
# so a file our own decoder happens to accept but others would not still fails.
#
#   cmake -DFLAC_EXECUTABLE=/usr/bin/flac -DFILES=a.flac|b.flac|... -P TestWithReferenceDecoder.cmake

if(NOT FLAC_EXECUTABLE OR NOT FILES)
    message(FATAL_ERROR "pass -DFLAC_EXECUTABLE=... and -DFILES=a.flac|b.flac|...")
endif()

string(REPLACE "|" ";" files "${FILES}")
foreach(file IN LISTS files)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "missing factory response ${file}")
    endif()
endforeach()

list(LENGTH files count)
execute_process(COMMAND "${FLAC_EXECUTABLE}" --test --silent ${files}
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "flac --test failed (${result}):\n${output}")
endif()
message(STATUS "flac --test passed for ${count} files")
