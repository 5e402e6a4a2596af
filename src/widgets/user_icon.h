#pragma once

#include <QWidget>

class QLabel;

// The signed-in operator's badge: the user glyph and the e-mail address beside it.
class UserIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr char32_t userGlyph = 0xF007;
    static constexpr int glyphPixelSize = 24;
    static constexpr int gap = 10;

    // `email` is empty when no address is stored.
    explicit UserIcon(const QString& email, QWidget* parent = nullptr);

    const QString& email() const { return m_email; }
    QLabel* glyphLabel() const { return m_glyph; }
    QLabel* emailLabel() const { return m_text; }

private:
    QString m_email;
    QLabel* m_glyph;
    QLabel* m_text;
};
