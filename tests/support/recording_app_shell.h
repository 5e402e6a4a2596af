#pragma once

#include "core/app_shell.h"

#include <QList>
#include <QString>
#include <QStringList>

// The application shell without a window: it keeps the banners and routes it is asked for, so
// a controller's test can read what the operator would have been told.
class RecordingAppShell : public AppShell {
public:
    struct Banner {
        QString title;
        QString message;
        Tone tone;
    };

    void showBanner(const QString& title, const QString& message, Tone tone) override {
        banners.append({title, message, tone});
    }
    void openRoute(const QString& routeName) override { routes.append(routeName); }

    QList<Banner> banners;
    QStringList routes;
};
