# Fails unless the LV2 bundle's Turtle files validate against the installed LV2 standard,
# as lv2_validate (lv2-dev, with sord_validate from sordi) checks them, with one deviation allowed:
# lv2:portProperty on a parameter (not a port), which the bundle keeps on purpose for hosts built
# on JUCE (see cmake/Lv2TtlCorrections.cmake).
#   cmake -DLV2_VALIDATE=lv2_validate -DBUNDLE=<bundle folder> -P ValidateLv2Bundle.cmake
file(GLOB turtle "${BUNDLE}/*.ttl")
execute_process(COMMAND ${LV2_VALIDATE} ${turtle} OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
string(REGEX MATCH "Found ([0-9]+) errors" summary "${report}")
if(NOT summary)
    message(FATAL_ERROR "lv2_validate gave no summary:\n${report}")
endif()
set(found ${CMAKE_MATCH_1})

# Each error is its line and the three lines naming the subject, property and object.
string(REGEX MATCHALL "error: [^\n]*\n[^\n]*\n[^\n]*\n[^\n]*" errors "${report}")
set(unexpected "")
set(allowed 0)
foreach(error IN LISTS errors)
    if(error MATCHES "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>" AND
       error MATCHES "lv2core#portProperty\n[ ]*http://lv2plug.in/ns/lv2core#(enumeration|toggled)")
        math(EXPR allowed "${allowed} + 1")
    else()
        string(APPEND unexpected "${error}\n")
    endif()
endforeach()
if(NOT unexpected STREQUAL "" OR NOT found EQUAL allowed)
    message(FATAL_ERROR "${BUNDLE} does not validate (${found} errors, ${allowed} of them the allowed kind):\n${unexpected}")
endif()
message(STATUS "${BUNDLE}: ${found} errors, all lv2:portProperty on a list or switch parameter")
