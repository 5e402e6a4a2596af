#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The system's save-file dialog. It is modal: the call returns once the dialog closes.
class SaveFilePicker {
public:
    virtual ~SaveFilePicker() = default;
    // The full path the user chose to save to, suggesting `suggestedName` (a file name without
    // a folder) and offering `filter` (as Qt writes it: "CSV table (*.csv)"); nothing when the
    // user cancelled. Any other failure is thrown as AppError.
    virtual QCoro::Task<std::optional<QString>> pickSaveFile(QString suggestedName,
                                                             QString filter) = 0;
};
