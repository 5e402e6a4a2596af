#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QMovie;
class _LodingIndState;

// The panel shown while an analysis runs: the loading animation with a short line of text
// beneath it, on a dialog surface in the brand colour. It takes whatever room its parent gives
// and stands centred in it, 200 by 200 at most.
class Loading : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxSize = 200;

    explicit Loading(QString text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // The 200 by 200 box (smaller where the room is smaller).
    _LodingIndState& state() const { return *m_state; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    _LodingIndState* m_state;
};

// What a Loading shows, built from its text: the box with the dialog surface, and on it the
// animation, a gap of 20 and the caption.
class _LodingIndState : public QWidget {
    Q_OBJECT
public:
    // The standard margins of a dialog inside the room it is given.
    static constexpr int horizontalInset = 40;
    static constexpr int verticalInset = 24;
    static constexpr int cornerRadius = 4;
    static constexpr int gap = 20;

    explicit _LodingIndState(const QString& text, QWidget* parent);

    QWidget& surface() const { return *m_surface; }
    QLabel& animation() const { return *m_animation; }
    QLabel& caption() const { return *m_caption; }
    QMovie& movie() const { return *m_movie; }

protected:
    // The animation runs only while it can be seen.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* m_surface;
    QLabel* m_animation;
    QLabel* m_caption;
    QMovie* m_movie;
};
