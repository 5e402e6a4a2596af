#pragma once

#include <QObject>
#include <QString>

// The text behind an input field, owned by a controller so that it outlives the screen that
// edits it. Fields bind to it both ways; setting the same text again emits nothing.
class TextInputModel : public QObject {
    Q_OBJECT
public:
    explicit TextInputModel(QObject* parent = nullptr)
        : QObject(parent) {}

    const QString& text() const { return m_text; }
    void setText(const QString& text) {
        if (text == m_text)
            return;
        m_text = text;
        Q_EMIT textChanged(m_text);
    }
    void clear() { setText(QString()); }

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    QString m_text;
};
