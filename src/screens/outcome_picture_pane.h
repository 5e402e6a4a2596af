#pragma once

#include "record/record_entries.h"

#include <QSize>
#include <QString>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QVBoxLayout;
class ResultPicture;

// The batch screen's view of the chosen outcome: its annotated picture as large as the pane
// allows (read from the record's file at about the size it is drawn, and read again when the
// pane grows), or "No picture kept"; below it the counts or why the photo was not analysed, and
// which photo it was.
class OutcomePicturePane : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* noPictureText = "No picture kept";
    static constexpr int resultPixelSize = 16;
    static constexpr int photoPixelSize = 13;
    static constexpr int lineGap = 4;

    explicit OutcomePicturePane(QWidget* parent = nullptr);

    // Shows `outcome` (whose outcome time reads `time`); nothing is read again when it is the
    // one on show already.
    void showOutcome(const RecordedOutcome& outcome, const QString& time);

    // The picture on show; nullptr when the outcome has none kept.
    ResultPicture* picture() const { return m_picture; }
    // The outcome on show; 0 before the first.
    qint64 outcomeId() const { return m_outcomeId; }
    QLabel& noPictureNotice() const { return *m_noPicture; }
    QLabel& resultLine() const { return *m_result; }
    ElidedLabel& photoLine() const { return *m_photo; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The picture's size in device pixels at which it fills the picture box, no larger than its
    // own size.
    QSize wantedSize() const;
    void loadPicture();
    void loadWhenLarger();

    QWidget* m_pictureBox;
    QVBoxLayout* m_pictureLayout;
    ResultPicture* m_picture = nullptr;
    QLabel* m_noPicture;
    QLabel* m_result;
    ElidedLabel* m_photo;
    qint64 m_outcomeId = 0;
    QString m_picturePath;
    // The picture file's own size, and the size it was last read at.
    QSize m_fullSize;
    QSize m_loadedSize;
    // A picture chosen before the pane had its size waits for it.
    bool m_loadPending = false;
};
