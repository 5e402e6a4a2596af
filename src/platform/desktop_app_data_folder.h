#pragma once

#include "platform/app_data_folder.h"

// The per-user data folder of this application: <base>/<company>/<product>. On Windows the base
// is the roaming application-data folder and the names come from the executable's version
// information; elsewhere the base is the XDG data folder (~/.local/share) and the names are the
// application's organisation and application names. Without a company name that level is left
// out; without a product name the executable's base name stands in.
class DesktopAppDataFolder : public AppDataFolder {
public:
    QString path() override;

    // Makes a name usable as a folder name on every desktop system: the characters < > : / \ | ?
    // * and " become "_", trailing white space and full stops go, and the result is cut to 255
    // characters. An empty result means the name is absent.
    static QString sanitizeName(const QString& name);
};
