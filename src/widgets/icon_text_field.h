#pragma once

#include <QWidget>

class HintLineEdit;
class QLabel;
class TextInputModel;

// A filled text field of the login form: a rounded box in the secondary brand colour with a
// leading icon, the text with its hint, and room for a trailing control. Everything in it is
// drawn in the primary brand colour.
class IconTextField : public QWidget {
    Q_OBJECT
public:
    static constexpr int innerSpace = 25;
    static constexpr int cornerRadius = 5;
    static constexpr int textPixelSize = 15;
    static constexpr int iconBoxSide = 48;
    static constexpr int iconPixelSize = 20;

    IconTextField(const QString& leadingGlyph, const QString& hint, QWidget* parent = nullptr);

    HintLineEdit* lineEdit() const { return m_lineEdit; }
    QLabel* leadingIcon() const { return m_leadingIcon; }
    // Places `control` at the trailing end; the field takes ownership.
    void setTrailing(QWidget* control);

    // Keeps the field and the model showing the same text: typing writes the model, and a
    // change of the model from elsewhere replaces the field's text. The model must outlive
    // the field or be disconnected first.
    void bindTo(TextInputModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HintLineEdit* m_lineEdit;
    QLabel* m_leadingIcon;
};
