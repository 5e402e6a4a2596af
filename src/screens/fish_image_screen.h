#pragma once

#include <QWidget>

// The folder-watch analysis screen: asks for a folder and analyses every photo that arrives.
class PhotoWatcher : public QWidget {
    Q_OBJECT
public:
    explicit PhotoWatcher(QWidget* parent = nullptr);
};
