# Fails unless the LV2 bundle's Turtle files validate against the installed LV2 standard, as
# lv2_validate (lv2-dev, with sord_validate from sordi) checks them: no errors at all.
#   cmake -DLV2_VALIDATE=lv2_validate -DBUNDLE=<bundle folder> -P ValidateLv2Bundle.cmake
file(GLOB turtle "${BUNDLE}/*.ttl")
execute_process(COMMAND ${LV2_VALIDATE} ${turtle} OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
string(REGEX MATCH "Found ([0-9]+) errors" summary "${report}")
if(NOT summary)
    message(FATAL_ERROR "lv2_validate gave no summary:\n${report}")
endif()
if(NOT CMAKE_MATCH_1 EQUAL 0)
    message(FATAL_ERROR "${BUNDLE} does not validate:\n${report}")
endif()
message(STATUS "${BUNDLE}: ${summary}")
