#pragma once

#include <QWidget>

class FilledButton;
class QLabel;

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

    // Wide enough for the question on one line when the window allows; the navigator narrows
    // it in a small window, and the question then wraps.
    QSize sizeHint() const override;

Q_SIGNALS:
    void confirmed();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_question;
    // Made in this order, which is their order for Tab: the harmless answer comes first for the
    // keyboard, so a stray key press declines.
    FilledButton* m_cancel;
    FilledButton* m_confirm;
};
