#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Hands a web address to the system's default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the address was handed over, false when opening failed.
    virtual QCoro::Task<bool> open(const QString& address) = 0;
};

class DesktopUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> open(const QString& address) override;
};
