#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class FilledButton;
class Loading;
class QAbstractItemModel;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;

// Everything of the folder-watch screen below its title bar, in one of four views. Sizes
// follow the application window (width W, height H), not the body: the loading box is W by
// H/2.5 a quarter of H down, the result picture W by H/2. The body only shows what it is
// given; the screen's state decides what that is.
class PhotoWatcherBody : public QWidget {
    Q_OBJECT
public:
    enum class View {
        // The select-folder button, or the watching text once a folder is watched; centred.
        Idle,
        // The loading box, centred together with its top margin.
        Loading,
        // The loading box at the top (after its margin) and the disclaimer band.
        LoadingOverResult,
        // The scrollable result with the disclaimer band over its bottom edge.
        Results,
        // The latest photo's outcome when it is no result: nothing detected, or a failure with
        // its reason; centred.
        Outcome,
    };
    Q_ENUM(View)

    static constexpr int bandHeight = 60;
    static constexpr int pictureGap = 30;
    static constexpr int lineGap = 10;
    static constexpr int speciesPixelSize = 25;
    static constexpr int countPixelSize = 20;
    static constexpr int bandPixelSize = 16;
    static constexpr int photoLinePixelSize = 14;
    static constexpr int outcomeTitlePixelSize = 24;
    static constexpr int outcomeTextPixelSize = 16;
    static constexpr int statusPixelSize = 14;

    explicit PhotoWatcherBody(QWidget* parent = nullptr);

    void setWatchedFolder(const std::optional<QString>& folder);
    void setResultLines(const QString& species, const QString& count, const QString& good,
                        const QString& bad);
    // Which photo the shown result or outcome belongs to, and when it came.
    void setPhotoLine(const QString& text);
    // The outcome view: a title ("No Fish detected", "Not analysed"), the reason in plain
    // words (may be empty) and whether it reads as a failure (red title).
    void setOutcome(const QString& title, const QString& reason, bool failure);
    // The strip over the content that says how many photos wait and why; hidden when `text`
    // is empty. `offerSignIn` adds the button that signs in again.
    void setStatus(const QString& text, bool offerSignIn);
    // The list of the batch's results, over the top of the content while it is open.
    QListView& resultsList() const { return *m_resultsList; }
    void setResultsModel(QAbstractItemModel* model);
    void setResultsListOpen(bool open);
    bool isResultsListOpen() const { return m_resultsListOpen; }
    // Puts `picture` into the image box in place of the one before; the body takes it.
    void setPicture(QWidget* picture);
    void showView(View view);
    View view() const { return m_view; }

    QPushButton& selectFolderButton() const { return *m_selectButton; }
    QLabel& watchingText() const { return *m_watching; }
    QWidget& loadingBox() const { return *m_loadingBox; }
    QScrollArea& resultsView() const { return *m_results; }
    QWidget& imageBox() const { return *m_imageBox; }
    QLabel& disclaimerBand() const { return *m_band; }
    QLabel& photoLine() const { return *m_photoLine; }
    QWidget& outcomeView() const { return *m_outcome; }
    QLabel& outcomeTitle() const { return *m_outcomeTitle; }
    QLabel& outcomeReason() const { return *m_outcomeReason; }
    QLabel& outcomePhotoLine() const { return *m_outcomePhoto; }
    QWidget& statusStrip() const { return *m_status; }
    QLabel& statusText() const { return *m_statusText; }
    FilledButton& signInButton() const { return *m_signIn; }

Q_SIGNALS:
    void selectFolderRequested();
    void signInRequested();
    // A row of the results list was chosen (clicked, or Return pressed on it).
    void resultChosen(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    QSize windowSize() const;
    // The body less the status strip, when it shows.
    QRect contentRect() const;

    View m_view = View::Idle;
    bool m_hasFolder = false;
    QWidget* m_selectBox;
    QPushButton* m_selectButton;
    QLabel* m_watching;
    QWidget* m_loadingBox;
    QScrollArea* m_results;
    QWidget* m_imageBox;
    QWidget* m_picture = nullptr;
    QLabel* m_species;
    QLabel* m_count;
    QLabel* m_good;
    QLabel* m_bad;
    QLabel* m_band;
    QLabel* m_photoLine;
    QWidget* m_outcome;
    QLabel* m_outcomeTitle;
    QLabel* m_outcomeReason;
    QLabel* m_outcomePhoto;
    QWidget* m_status;
    QLabel* m_statusText;
    FilledButton* m_signIn;
    QListView* m_resultsList;
    bool m_resultsListOpen = false;
};
