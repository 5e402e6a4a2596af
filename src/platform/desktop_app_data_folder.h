#pragma once

#include "platform/app_data_folder.h"

// The per-user data folder named after the company and product.
class DesktopAppDataFolder : public AppDataFolder {
public:
    QString path() override;
};
