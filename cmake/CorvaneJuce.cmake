# JUCE configuration shared by every target that compiles JUCE modules, and helpers that
# let tests, benchmarks and tools reuse the plug-in's shared code without compiling JUCE again.

pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)

add_library(corvane_juce_config INTERFACE)
target_compile_definitions(corvane_juce_config INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_FLAC=1
    # juce::dsp::FFT runs on FFTW, about eight times faster than JUCE's own transform.
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# Debian's JUCE leaves out its bundled codecs and image libraries: link the system ones.
target_link_libraries(corvane_juce_config INTERFACE
    PkgConfig::FLAC PkgConfig::FFTW3F PkgConfig::PNG PkgConfig::JPEG PkgConfig::ZLIB)

# Warnings as errors apply to the project's own files only; JUCE's module sources that a
# target compiles keep the compiler's defaults.
set(CORVANE_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized -Wunused-parameter
    -Wsign-compare -Wsign-conversion -Wunreachable-code -Wcast-align -Wno-implicit-fallthrough
    -Wno-maybe-uninitialized -Wno-ignored-qualifiers -Wswitch-enum -Wredundant-decls
    -Wno-strict-overflow -Wshadow -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant
    -Werror)

function(corvane_strict_warnings target)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source MATCHES "^/usr/")
            set_property(SOURCE ${source} TARGET_DIRECTORY ${target}
                APPEND PROPERTY COMPILE_OPTIONS ${CORVANE_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()

# Compiles against the headers and definitions of the plug-in's shared code (which holds the
# compiled JUCE modules) and links it.
function(corvane_use_shared_code target)
    target_link_libraries(${target} PRIVATE Corvane)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Corvane,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<FILTER:$<TARGET_PROPERTY:Corvane,COMPILE_DEFINITIONS>,EXCLUDE,JucePlugin_Build_|JUCE_SHARED_CODE>)
endfunction()
