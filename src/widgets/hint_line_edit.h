#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>

// A line edit whose hint (shown while it is empty, focused or not) has a font and colour of
// its own, and whose password mode shows every character as "•".
class HintLineEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr char16_t passwordCharacter = u'\u2022';

    explicit HintLineEdit(QWidget* parent = nullptr);

    const QString& hint() const { return m_hint; }
    void setHint(const QString& hint, const QFont& font, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_hint;
    QFont m_hintFont;
    QColor m_hintColor;
};
