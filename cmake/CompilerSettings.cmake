# Warning and sanitizer flags shared by every target of the project.
add_library(zelbrin_compile_options INTERFACE)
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
