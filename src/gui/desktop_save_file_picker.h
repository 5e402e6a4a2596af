#pragma once

#include "platform/save_file_picker.h"

// Qt's save dialog (the system's own where the platform offers one), over the active window.
// It starts in the user's Documents folder (the home folder when there is none) with the
// suggested name, adds the filter's extension to a name typed without one, and leaves the
// process's current directory as it found it.
class DesktopSaveFilePicker : public SaveFilePicker {
public:
    QCoro::Task<std::optional<QString>> pickSaveFile(QString suggestedName,
                                                     QString filter) override;
};
