#pragma once

#include "platform/folder_picker.h"

// Qt's folder dialog (the system's own where the platform offers one), over the active window.
// It shows folders only, carries no title of its own, starts wherever the system chooses, and
// leaves the process's current directory as it found it.
class DesktopFolderPicker : public FolderPicker {
public:
    QCoro::Task<std::optional<QString>> pickFolder() override;
};
