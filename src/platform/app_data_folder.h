#pragma once

#include <QString>

// Locates the per-user application-data folder of this application.
class AppDataFolder {
public:
    virtual ~AppDataFolder() = default;
    // The folder's full path; the folder is created with its parents when missing. Throws
    // AppError when no such folder can be determined or created.
    virtual QString path() = 0;
};
