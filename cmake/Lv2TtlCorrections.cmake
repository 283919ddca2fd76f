# Corrects what JUCE 7.0.5 writes into an LV2 bundle's Turtle files, so that the bundle validates
# against the LV2 standard (lv2_validate) and hosts file and label it rightly:
#  - the plug-in is a reverb, and a doap:Project (its maintainer and release belong to one);
#  - the maintainer's address is a mailto: IRI, not a file path relative to the bundle;
#  - the UI's extension data and features are each what they are: opts:interface is extension
#    data, never a feature; ui:noUserResize is not extension data (and the editor is resizable);
#  - the manifest's preset key is a defined, labelled property;
#  - the list and on/off parameters say so in the form LV2 gives parameters: Program is a whole
#    number with a labelled lv2:scalePoint for each program, Reverse and Bypass atom:Bool. JUCE writes
#    lv2:portProperty lv2:enumeration / lv2:toggled on them, which LV2 defines for ports alone.
#    (JUCE 7's own LV2 host reads labels only from that port property, so hosts built on it show
#    the program's number; the standard form is what other hosts read.)
# Usage: cmake -D BUNDLE=<bundle folder> -P Lv2TtlCorrections.cmake
cmake_minimum_required(VERSION 3.22)

function(replace_once file from to)
    file(READ "${BUNDLE}/${file}" text)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${BUNDLE}/${file}: \"${from}\" not found")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE "${BUNDLE}/${file}" "${text}")
endfunction()

replace_once(dsp.ttl "\ta lv2:Plugin ;\n\tdoap:name" "\ta lv2:Plugin , lv2:ReverbPlugin , doap:Project ;\n\tdoap:name")
replace_once(manifest.ttl "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:ReverbPlugin ;")
replace_once(dsp.ttl "\trdfs:label \"Program\" ;\n\trdfs:range atom:Float ;"
             "\trdfs:label \"Program\" ;\n\trdfs:range atom:Int ;")
replace_once(dsp.ttl "\tlv2:portProperty lv2:enumeration ;\n" "")
replace_once(dsp.ttl "\trdfs:label \"Reverse\" ;\n\trdfs:range atom:Float ;"
             "\trdfs:label \"Reverse\" ;\n\trdfs:range atom:Bool ;")
replace_once(dsp.ttl "\trdfs:label \"Bypass\" ;\n\trdfs:range atom:Float ;"
             "\trdfs:label \"Bypass\" ;\n\trdfs:range atom:Bool ;")
replace_once(dsp.ttl "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n" "")

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

replace_once(ui.ttl "\t\topts:interface ,\n\t\tui:noUserResize ,\n" "\t\topts:interface ,\n")
replace_once(ui.ttl "\tlv2:optionalFeature\n\t\tui:resize ,\n\t\topts:interface ,\n" "\tlv2:optionalFeature\n\t\tui:resize ,\n")

file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX MATCH "<([^>]+):Program>" key "${manifest}")
if(NOT key)
    message(FATAL_ERROR "${BUNDLE}/manifest.ttl: no preset key")
endif()
file(APPEND "${BUNDLE}/manifest.ttl" "${key}\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n\trdfs:label \"Program\" ;\n\trdfs:comment \"The host's program, of which the plug-in has one; its own programs are the program parameter's.\" .\n")
