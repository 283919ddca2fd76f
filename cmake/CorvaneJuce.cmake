# JUCE configuration shared by every target that compiles JUCE modules, and helpers that
# let tests, benchmarks and tools reuse the plug-in's shared code without compiling JUCE again.

pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
# fftwf_make_planner_thread_safe lives in FFTW's threads library.
find_library(FFTW3F_THREADS_LIBRARY fftw3f_threads REQUIRED)
# Double precision, for the engine's loudness meter, with its own threads library.
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
find_library(FFTW3_THREADS_LIBRARY fftw3_threads REQUIRED)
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
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# Debian's JUCE leaves out its bundled codecs and image libraries: link the system ones.
target_link_libraries(corvane_juce_config INTERFACE
    PkgConfig::FLAC ${FFTW3F_THREADS_LIBRARY} PkgConfig::FFTW3F PkgConfig::PNG PkgConfig::JPEG PkgConfig::ZLIB)

# Warnings as errors apply to the project's own files only; JUCE's module sources that a
# target compiles keep the compiler's defaults.
set(CORVANE_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized -Wunused-parameter
    -Wsign-compare -Wsign-conversion -Wunreachable-code -Wcast-align -Wno-implicit-fallthrough
    -Wno-maybe-uninitialized -Wno-ignored-qualifiers -Wswitch-enum -Wredundant-decls
    -Wno-strict-overflow -Wshadow -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant
    -Werror)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # The fuzz build uses clang, which knows some of GCC's warnings by other names.
    list(APPEND CORVANE_WARNING_FLAGS -Wno-unknown-warning-option)
endif()

function(corvane_strict_warnings target)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source MATCHES "^/usr/")
            set_property(SOURCE ${source} TARGET_DIRECTORY ${target}
                APPEND PROPERTY COMPILE_OPTIONS ${CORVANE_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()

# JUCE's modules are header-plus-source interface targets that every consumer would compile
# again. Here they compile once, into two static libraries: the engine's modules (no GUI) and
# the application's modules on top of them. Module dependencies become the link between them.
set(CORVANE_JUCE_ENGINE_MODULES juce_core juce_audio_basics juce_audio_formats)
set(CORVANE_JUCE_APP_MODULES
    juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_processors juce_audio_devices juce_audio_utils)

function(corvane_add_juce_library name)
    set(all_modules ${CORVANE_JUCE_ENGINE_MODULES} ${CORVANE_JUCE_APP_MODULES})
    add_library(${name} STATIC)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${name} PUBLIC corvane_juce_config)
    foreach(module IN LISTS ARGN)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        get_target_property(definitions ${module} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(libraries ${module} INTERFACE_LINK_LIBRARIES)
        target_sources(${name} PRIVATE ${sources})
        target_compile_definitions(${name} PUBLIC ${definitions})
        target_include_directories(${name} PUBLIC ${includes})
        foreach(library IN LISTS libraries)
            if(NOT library IN_LIST all_modules)
                target_link_libraries(${name} PUBLIC ${library})
            endif()
        endforeach()
    endforeach()
    target_compile_features(${name} PUBLIC cxx_std_17)
    if(CORVANE_SANITIZE MATCHES "undefined")
        # JUCE's FLAC reader shifts negative samples left (undefined before C++20, and what every
        # compiler does anyway); the check stays on for the project's own code.
        target_compile_options(${name} PRIVATE -fno-sanitize=shift-base)
    endif()
endfunction()

corvane_add_juce_library(corvane_juce_engine ${CORVANE_JUCE_ENGINE_MODULES})
corvane_add_juce_library(corvane_juce_app ${CORVANE_JUCE_APP_MODULES})
target_link_libraries(corvane_juce_app PUBLIC corvane_juce_engine)

# JUCE's JACK backend, for the standalone application. It loads libjack when it looks for JACK,
# so the application still runs where JACK is not installed; building needs only the headers
# (libjack-jackd2-dev). No JUCE header reads these switches, so they are given to the audio device
# module's own source alone, and switching them recompiles nothing else. The client name is what
# patchbays show for the standalone's ports ("Corvane:in_1"); JUCE would call it "JUCEJack".
get_target_property(corvane_audio_device_sources juce_audio_devices INTERFACE_SOURCES)
set_property(SOURCE ${corvane_audio_device_sources} APPEND PROPERTY COMPILE_DEFINITIONS
    JUCE_JACK=1 JUCE_JACK_CLIENT_NAME="${PROJECT_NAME}")

# juce_dsp only for the benchmark that measures JUCE's own convolution; the plug-in never uses it,
# so it builds only as that benchmark's dependency. It keeps JUCE's default FFT engine (no FFTW).
corvane_add_juce_library(corvane_juce_dsp juce_dsp)
target_link_libraries(corvane_juce_dsp PUBLIC corvane_juce_engine)
set_target_properties(corvane_juce_dsp PROPERTIES EXCLUDE_FROM_ALL TRUE)
