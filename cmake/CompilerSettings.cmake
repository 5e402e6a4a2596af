# Warning, sanitizer and fuzzing flags shared by every target of the project, for the compiler
# in use.
add_library(zelbrin_compile_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(zelbrin_compile_options INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
        -Wformat=2)
    if(ZELBRIN_WARNINGS_AS_ERRORS)
        target_compile_options(zelbrin_compile_options INTERFACE -Werror)
    endif()
    if(ZELBRIN_SANITIZE)
        target_compile_options(zelbrin_compile_options INTERFACE
            -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(zelbrin_compile_options INTERFACE -fsanitize=address,undefined)
    endif()
elseif(MSVC)
    target_compile_options(zelbrin_compile_options INTERFACE /W4 /permissive- /utf-8)
    if(ZELBRIN_WARNINGS_AS_ERRORS)
        target_compile_options(zelbrin_compile_options INTERFACE /WX)
    endif()
    if(ZELBRIN_SANITIZE)
        target_compile_options(zelbrin_compile_options INTERFACE /fsanitize=address)
    endif()
endif()

# The fuzz targets' code under test is instrumented for coverage and checked by the sanitizers
# wherever it is compiled (libFuzzer is a Clang feature).
if(ZELBRIN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ZELBRIN_FUZZ needs clang (configure with CXX=clang++)")
    endif()
    # Clang 14 cannot emit the coverage counters of a coroutine checked by -fsanitize=function
    # ("cannot represent a difference across sections"), so that one check is left out.
    target_compile_options(zelbrin_compile_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-sanitize-recover=all -g)
    target_link_options(zelbrin_compile_options INTERFACE -fsanitize=address,undefined)
endif()
