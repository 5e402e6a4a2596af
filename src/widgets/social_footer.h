#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class IconGlyphButton;

// The bottom of the home screen: four buttons that open the maker's social-network pages in
// the default browser. It takes all the height it is given and keeps its row at the bottom,
// with equal free space before, between and after the buttons.
class SocialFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr char32_t twitterGlyph = 0xF099;
    static constexpr char32_t facebookGlyph = 0xF09A;
    static constexpr char32_t instagramGlyph = 0xF16D;
    static constexpr char32_t linkedInGlyph = 0xF08C;
    static QColor glyphColor() { return QColor::fromRgba(0xC00C343D); }

    explicit SocialFooter(QWidget* parent = nullptr);

    // From left to right: Twitter, Facebook, Instagram, LinkedIn.
    const QList<IconGlyphButton*>& buttons() const { return m_buttons; }

private:
    // Hands the address to the URL opener; fails when it could not be opened. Nothing catches
    // that failure: it ends with the handler of uncaught errors.
    static QCoro::Task<> _launchSocial(QString address);

    QList<IconGlyphButton*> m_buttons;
};
