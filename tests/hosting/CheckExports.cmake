# Fails when a plug-in binary exports any of JUCE's or Corvane's own symbols. Hosts load many
# plug-ins into one process; an exported symbol can bind another plug-in's calls to this one's code
# (or ours to theirs), which ends in crashes that depend on what else the host has loaded.
#   cmake -DNM=nm -DLIBRARIES="a.so;b.so" -P CheckExports.cmake
foreach(library IN LISTS LIBRARIES)
    execute_process(COMMAND ${NM} -D -C --defined-only ${library}
        OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot read the symbols of ${library}")
    endif()
    string(REGEX MATCHALL "[^\n]*(juce::|corvane::|BinaryData::|Tarnik)[^\n]*" leaked "${symbols}")
    list(LENGTH leaked count)
    if(count GREATER 0)
        list(SUBLIST leaked 0 5 first)
        string(REPLACE ";" "\n  " first "${first}")
        message(FATAL_ERROR "${library} exports ${count} of its own symbols, such as:\n  ${first}")
    endif()
    message(STATUS "${library}: exports no symbols of its own beyond its entry points")
endforeach()
