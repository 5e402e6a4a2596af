#include "platform/desktop_app_data_folder.h"

#include "core/errors.h"

#include <QStandardPaths>

QString DesktopAppDataFolder::path() {
    // Placeholder until the credential store lands.
    throw AppError(QStringLiteral("application-data folder not available"));
}
