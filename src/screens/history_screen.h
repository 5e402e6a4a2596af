#pragma once

#include "screens/batch_texts.h"

#include <QWidget>

class BatchListModel;
class PhotoWatcherTitleBar;
class QLabel;
class QListView;
class QModelIndex;

// The record's past batches, newest first, under a title bar with the back arrow: each row
// the model, its bad share, the folder, when it ran, its totals and the photos not analysed.
// A click on a row, or Return on the current one, opens that batch's screen. An empty record
// says how to fill it; a record that is not kept says why, in red.
class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "HISTORY";
    static constexpr const char* emptyText =
        "No batches yet. Choose a model and a folder to start one.";
    // The first line of the text that says why the record cannot be read.
    static constexpr const char* notKeptText = "Past batches cannot be shown.";
    static constexpr int messagePixelSize = 16;
    static constexpr int messageMargin = 24;

    // `namer` names the models as the home screen does.
    explicit HistoryScreen(BatchTexts::ModelNamer namer = {}, QWidget* parent = nullptr);

    PhotoWatcherTitleBar& titleBar() const { return *m_titleBar; }
    QListView& list() const { return *m_list; }
    // The centred text shown in place of the list: the empty record, or why it is not kept.
    QLabel& message() const { return *m_message; }
    // The batches on the list; nullptr when the record is not kept.
    BatchListModel* batches() const { return m_batches; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showMessage(const QString& text, bool failure);
    void showNotKept(const QString& reason);
    void openBatch(const QModelIndex& index);

    BatchTexts::ModelNamer m_namer;
    PhotoWatcherTitleBar* m_titleBar;
    QListView* m_list;
    QLabel* m_message;
    BatchListModel* m_batches = nullptr;
    bool m_shownBefore = false;
};
