# Leaves the bypass parameter out of a JUCE-generated dsp.ttl: LV2 hosts see the bypass as the
# lv2:enabled port alone. JUCE 7.0.5's LV2 wrapper sets the bypass parameter from that port before
# every block, so a host that set the parameter itself would have it undone at once (and would
# save it as off); the port is the one control that works.
# Usage: cmake -D TTL=<bundle>/dsp.ttl -P Lv2BypassAsPortOnly.cmake
cmake_minimum_required(VERSION 3.22)
file(READ "${TTL}" ttl)

string(FIND "${ttl}" "plug:bypass\n\ta lv2:Parameter ;" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${TTL}: no bypass parameter to leave out")
endif()
string(SUBSTRING "${ttl}" 0 ${start} head)
string(SUBSTRING "${ttl}" ${start} -1 tail)
string(FIND "${tail}" "\n\n" end)
math(EXPR end "${end} + 2")
string(SUBSTRING "${tail}" ${end} -1 tail)
set(ttl "${head}${tail}")

# It is the last parameter in the plug-in's writable and readable lists.
string(REPLACE " ,\n\t\tplug:bypass ;" " ;" ttl "${ttl}")
string(FIND "${ttl}" "plug:bypass" left)
if(NOT left EQUAL -1)
    message(FATAL_ERROR "${TTL}: the bypass parameter is still named after the rewrite")
endif()
file(WRITE "${TTL}" "${ttl}")
