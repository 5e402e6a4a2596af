/*
 * Turns platform facilities into named install steps and runs them. registerFacilities walks a
 * list in order and calls each step's install function; it turns any exception into one debug
 * line, so the later steps still run. desktopFacilities builds the desktop list, and each lambda
 * hands a freshly made implementation to Facilities. logFileRegistration stands apart because it
 * reads its path from the installed application-data folder, so that lookup has to be installed
 * before its step runs.
 */
#include "app/facility_registration.h"

#include "core/debug_output.h"
#include "core/errors.h"
#include "gui/desktop_folder_picker.h"
#include "gui/desktop_save_file_picker.h"
#include "platform/desktop_app_data_folder.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "platform/keychain_secret_store.h"
#include "platform/rotating_log_file.h"
#include "platform/url_opener.h"

void registerFacilities(const std::vector<FacilityRegistration>& facilities) {
    for (const FacilityRegistration& facility : facilities) {
        try {
            // catch (...) takes every thrown type, including std::bad_function_call from an empty
            // install.
            facility.install();
        } catch (...) {
            // describeException is given std::current_exception(), so it needs no knowledge of the
            // thrown type.
            debugPrint(QStringLiteral("Failed to register the %1: %2. The application may not "
                                      "work as expected.")
                           .arg(facility.name, describeException(std::current_exception())));
        }
    }
}

std::vector<FacilityRegistration> desktopFacilities() {
    return {
        {QStringLiteral("application-data folder lookup"),
         [] { Facilities::setAppDataFolder(std::make_unique<DesktopAppDataFolder>()); }},
        {QStringLiteral("preferences store"),
         [] { Facilities::setPreferences(std::make_unique<JsonPreferencesStore>()); }},
        {QStringLiteral("URL opener"),
         [] { Facilities::setUrlOpener(std::make_unique<DesktopUrlOpener>()); }},
        {QStringLiteral("secret store"),
         [] { Facilities::setSecretStore(std::make_unique<KeychainSecretStore>()); }},
        {QStringLiteral("folder picker"),
         [] { Facilities::setFolderPicker(std::make_unique<DesktopFolderPicker>()); }},
        {QStringLiteral("save-file picker"),
         [] { Facilities::setSaveFilePicker(std::make_unique<DesktopSaveFilePicker>()); }},
    };
}

FacilityRegistration logFileRegistration() {
    return {QStringLiteral("log file"), [] {
                // The path is the folder path, a '/', then RotatingLogFile::fileName.
                const QString path = Facilities::appDataFolder().path() + u'/' +
                                     QLatin1String(RotatingLogFile::fileName);
                Facilities::setLogFile(std::make_unique<RotatingLogFile>(path));
            }};
}
