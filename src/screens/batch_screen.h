#pragma once

#include "controllers/batch_export.h"
#include "record/record_entries.h"
#include "screens/batch_texts.h"

#include <QWidget>

#include <optional>

class BatchOutcomesModel;
class ElidedLabel;
class FilledButton;
class OutcomePicturePane;
class PhotoWatcherTitleBar;
class QLabel;
class QListView;

// One batch of the record under a title bar with its model's name and the back arrow: its
// folder, when it ran and its totals, the buttons that export it as CSV or PDF, the chosen
// outcome's picture with its counts, and the list of its outcomes, newest first (the newest
// chosen on opening). A batch that cannot be read says why, in red, in place of all that.
class BatchScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidePadding = 16;
    static constexpr int sectionGap = 10;
    static constexpr int headingPixelSize = 14;
    static constexpr int buttonPixelSize = 14;
    static constexpr qreal buttonRadius = 8.0;
    static constexpr int messagePixelSize = 16;
    static constexpr const char* noOutcomesText = "No photos were analysed in this batch.";
    // The picture pane's and the list's shares of the room they have together.
    static constexpr int pictureStretch = 5;
    static constexpr int listStretch = 6;

    explicit BatchScreen(qint64 batchId, BatchTexts::ModelNamer namer = {},
                         QWidget* parent = nullptr);

    qint64 batchId() const { return m_batchId; }
    // The batch as read on opening; none when it could not be read.
    const std::optional<BatchSummary>& batch() const { return m_batch; }

    PhotoWatcherTitleBar& titleBar() const { return *m_titleBar; }
    ElidedLabel& folderLine() const { return *m_folder; }
    QLabel& periodLine() const { return *m_period; }
    QLabel& countsLine() const { return *m_counts; }
    QLabel& failuresLine() const { return *m_failures; }
    FilledButton& exportCsvButton() const { return *m_exportCsv; }
    FilledButton& exportPdfButton() const { return *m_exportPdf; }
    OutcomePicturePane& picturePane() const { return *m_pane; }
    QListView& outcomeList() const { return *m_list; }
    // The batch's outcomes; nullptr when they could not be read.
    BatchOutcomesModel* outcomes() const { return m_outcomes; }
    // The red or plain text shown in place of the list (no outcomes), or of everything (the
    // batch cannot be read).
    QLabel& message() const { return *m_message; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void read(const BatchTexts::ModelNamer& namer);
    void showFailure(const QString& reason);
    void showCurrentOutcome();
    void exportAs(BatchExport::Format format);

    const qint64 m_batchId;
    std::optional<BatchSummary> m_batch;
    PhotoWatcherTitleBar* m_titleBar;
    QWidget* m_content;
    ElidedLabel* m_folder;
    QLabel* m_period;
    QLabel* m_counts;
    QLabel* m_failures;
    FilledButton* m_exportCsv;
    FilledButton* m_exportPdf;
    OutcomePicturePane* m_pane;
    QListView* m_list;
    BatchOutcomesModel* m_outcomes = nullptr;
    QLabel* m_message;
    bool m_shownBefore = false;
};
