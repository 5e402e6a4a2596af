#pragma once

#include <QWidget>

class FilledButton;

// The content of a yes-or-no confirmation dialog: a title, a question and two filled buttons.
// It only reports which button was pressed; its owner decides what follows and closes it.
class ConfirmDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumDialogWidth = 280;
    static constexpr int padding = 24;
    static constexpr qreal cornerRadius = 4.0;

    ConfirmDialog(const QString& title, const QString& question, const QString& confirmText,
                  const QString& cancelText, QWidget* parent = nullptr);

    FilledButton* confirmButton() const { return m_confirm; }
    FilledButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void confirmed();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FilledButton* m_confirm;
    FilledButton* m_cancel;
};
