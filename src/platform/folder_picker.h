#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The system's folder-selection dialog. It is modal: the call returns once the dialog closes.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The full path of the chosen folder, or nothing when the user cancelled. Any other
    // failure is thrown as AppError.
    virtual QCoro::Task<std::optional<QString>> pickFolder() = 0;
};
