# Font Awesome Free comes from npm (pinned in package-lock.json) and is embedded as a Qt
# resource at build time; the font files themselves are never committed.
set(ZELBRIN_FONTAWESOME_DIR "${PROJECT_SOURCE_DIR}/node_modules/@fortawesome/fontawesome-free/webfonts"
    CACHE PATH "Folder holding the Font Awesome Free TTF files")
foreach(font fa-brands-400.ttf fa-regular-400.ttf fa-solid-900.ttf)
    if(NOT EXISTS "${ZELBRIN_FONTAWESOME_DIR}/${font}")
        message(FATAL_ERROR "${font} not found in ${ZELBRIN_FONTAWESOME_DIR}. "
                            "Run scripts/setup.sh (or 'npm ci') first.")
    endif()
endforeach()
