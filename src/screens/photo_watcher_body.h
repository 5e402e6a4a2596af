#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class Loading;
class QLabel;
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
    };
    Q_ENUM(View)

    static constexpr int bandHeight = 60;
    static constexpr int pictureGap = 30;
    static constexpr int lineGap = 10;
    static constexpr int speciesPixelSize = 25;
    static constexpr int countPixelSize = 20;
    static constexpr int bandPixelSize = 16;

    explicit PhotoWatcherBody(QWidget* parent = nullptr);

    void setWatchedFolder(const std::optional<QString>& folder);
    void setResultLines(const QString& species, const QString& count, const QString& good,
                        const QString& bad);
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

Q_SIGNALS:
    void selectFolderRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    QSize windowSize() const;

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
};
