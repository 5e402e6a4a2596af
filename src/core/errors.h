#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// A failure of an asynchronous step, with a description fit for the debug output.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& description)
        : std::runtime_error(description.toStdString())
        , m_description(description) {}
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

// A readable description of any exception, whatever its type.
QString describeException(std::exception_ptr error);
