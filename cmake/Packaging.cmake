# Packages made by CPack from the install rules: a Debian package on Linux (built, installed
# and smoke-tested by scripts/test-package.sh), an NSIS installer on Windows (never run yet).

set(CPACK_PACKAGE_NAME "zelbrin-app")
set(CPACK_PACKAGE_VENDOR "${ZELBRIN_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for a remote fish-quality analysis service")
# Lines kept short: Debian shows the description as written.
set(CPACK_PACKAGE_DESCRIPTION [[
An operator signs in, picks an analysis model (Sardine, Mackerel, Prawn)
and a folder; every photo that later arrives below that folder is uploaded
at once, and the answer (species, items detected, good and bad counts, an
annotated picture) is shown and announced by speech.]])
set(ZELBRIN_PACKAGE_CONTACT "${ZELBRIN_COMPANY_NAME} <packages@zelbrin.example>"
    CACHE STRING "Maintainer named in the packages")
set(CPACK_PACKAGE_CONTACT "${ZELBRIN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${ZELBRIN_PRODUCT_NAME}")
# The build carries debug information (RelWithDebInfo); the packages do not.
set(CPACK_STRIP_FILES ON)
# Values reach the generators as written here (backslashes in Windows paths included).
set(CPACK_VERBATIM_VARIABLES ON)

# The embedded Font Awesome fonts come under the SIL Open Font License, which asks for its
# text to travel with them.
set(ZELBRIN_COPYRIGHT_FILE "${PROJECT_BINARY_DIR}/packaging/copyright")
file(READ "${PROJECT_SOURCE_DIR}/packaging/copyright.in" ZELBRIN_COPYRIGHT_TEXT)
string(CONFIGURE "${ZELBRIN_COPYRIGHT_TEXT}" ZELBRIN_COPYRIGHT_TEXT @ONLY)
file(READ "${ZELBRIN_FONTAWESOME_DIR}/../LICENSE.txt" ZELBRIN_FONTAWESOME_LICENSE)
file(GENERATE OUTPUT "${ZELBRIN_COPYRIGHT_FILE}"
     CONTENT "${ZELBRIN_COPYRIGHT_TEXT}${ZELBRIN_FONTAWESOME_LICENSE}")

if(WIN32)
    # windeployqt (through Qt's deploy script) copies Qt's libraries and plugins, and a MinGW
    # compiler's runtime, beside the executable and writes qt.conf.
    qt_generate_deploy_app_script(TARGET zelbrin-app FILENAME_VARIABLE ZELBRIN_DEPLOY_SCRIPT)
    install(SCRIPT "${ZELBRIN_DEPLOY_SCRIPT}")
    # windeployqt leaves out libraries that are not Qt's own (QtKeychain, QCoro): copy those
    # from where CMake found them, leaving the system's and Qt's to Windows and windeployqt.
    set(ZELBRIN_INSTALL_BINDIR "${CMAKE_INSTALL_BINDIR}")
    string(CONFIGURE [[
        file(GET_RUNTIME_DEPENDENCIES
            EXECUTABLES "$<TARGET_FILE:zelbrin-app>"
            RESOLVED_DEPENDENCIES_VAR zelbrin_resolved
            UNRESOLVED_DEPENDENCIES_VAR zelbrin_unresolved
            DIRECTORIES "$<TARGET_FILE_DIR:qt6keychain>" "$<TARGET_FILE_DIR:QCoro6::Core>"
                        "$<TARGET_FILE_DIR:QCoro6::Network>" "$<TARGET_FILE_DIR:Qt6::Core>"
            PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-" "^qt6"
            POST_EXCLUDE_REGEXES "[/\\][Ww][Ii][Nn][Dd][Oo][Ww][Ss][/\\]")
        if(zelbrin_unresolved)
            message(WARNING "Libraries not found, so not installed: ${zelbrin_unresolved}")
        endif()
        if(zelbrin_resolved)
            file(INSTALL ${zelbrin_resolved} DESTINATION "${CMAKE_INSTALL_PREFIX}/@ZELBRIN_INSTALL_BINDIR@")
        endif()
    ]] ZELBRIN_RUNTIME_LIBRARIES_CODE @ONLY)
    install(CODE "${ZELBRIN_RUNTIME_LIBRARIES_CODE}")
    install(FILES "${ZELBRIN_COPYRIGHT_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc"
            RENAME "COPYRIGHT.txt")

    set(CPACK_GENERATOR "NSIS")
    set(CPACK_NSIS_PACKAGE_NAME "${ZELBRIN_PRODUCT_NAME}")
    set(CPACK_NSIS_DISPLAY_NAME "${ZELBRIN_PRODUCT_NAME}")
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${ZELBRIN_PRODUCT_NAME}")
    # A start-menu entry for bin/zelbrin-app.exe, whose icon Add/Remove Programs shows too.
    set(CPACK_PACKAGE_EXECUTABLES "zelbrin-app" "${ZELBRIN_PRODUCT_NAME}")
    set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\zelbrin-app.exe")
    set(CPACK_NSIS_MUI_FINISHPAGE_RUN "zelbrin-app.exe")
    set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
    set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
else()
    # The Debian package installs under /usr, so configure with CMAKE_INSTALL_PREFIX=/usr:
    # the program reads its settings from /etc only then.
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        message(STATUS "The Debian package needs -DCMAKE_INSTALL_PREFIX=/usr "
                       "(this build: ${CMAKE_INSTALL_PREFIX})")
    endif()
    install(FILES "${ZELBRIN_COPYRIGHT_FILE}"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}")
    # Font Awesome's notice calls it "GPL friendly"; lintian reads that as a GPL licence.
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/packaging/lintian-overrides"
         CONTENT "${CPACK_PACKAGE_NAME}: copyright-not-using-common-license-for-gpl\n")
    install(FILES "${PROJECT_BINARY_DIR}/packaging/lintian-overrides"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
            RENAME "${CPACK_PACKAGE_NAME}")

    set(CPACK_GENERATOR "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
    set(CPACK_DEBIAN_PACKAGE_SECTION "science")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Loaded at run time, so dpkg-shlibdeps cannot see them: the X11 platform plugin, the
    # speech engine's plugin and a speech server with a voice, libsecret (which QtKeychain
    # opens itself) and a secret service to hold the tokens, the WebP/TIFF image plugins, and
    # Qt SQL's SQLite driver for the batch record (without it the record is not kept, and the
    # folder-watch screen says so).
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
        "qt6-qpa-plugins, qt6-speech-speechd-plugin, speech-dispatcher, speech-dispatcher-espeak-ng, libsecret-1-0, gnome-keyring | kwalletmanager, qt6-image-formats-plugins, libqt6sql6-sqlite")
    # The settings file is the administrator's to edit: an upgrade must not overwrite it.
    set(ZELBRIN_CONFFILES "${PROJECT_BINARY_DIR}/packaging/conffiles")
    file(CONFIGURE OUTPUT "${ZELBRIN_CONFFILES}"
         CONTENT "${CMAKE_INSTALL_FULL_SYSCONFDIR}/zelbrin-app.ini\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${ZELBRIN_CONFFILES}")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
