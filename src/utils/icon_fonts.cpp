/*
 * Registers the embedded Font Awesome files and builds fonts and glyph strings that draw with
 * them.
 */
#include "utils/icon_fonts.h"

#include <QFontDatabase>
#include <QString>

namespace IconFonts {

bool load() {
    static const bool loaded = [] {
        bool ok = true;
        for (const char* file : {":/fonts/fa-brands-400.ttf", ":/fonts/fa-regular-400.ttf",
                                 ":/fonts/fa-solid-900.ttf"}) {
            // Each file is tried even after one fails, because the add runs before "&& ok". The
            // static makes the whole loop run once.
            ok = QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0 && ok;
        }
        return ok;
    }();
    return loaded;
}

QFont font(Style style, int pixelSize) {
    QFont result;
    switch (style) {
    case Style::Brands:
        result = QFont(QStringLiteral("Font Awesome 6 Brands"));
        result.setWeight(QFont::Normal);
        break;
    case Style::Regular:
        result = QFont(QStringLiteral("Font Awesome 6 Free"));
        result.setWeight(QFont::Normal);
        break;
    case Style::Solid:
        result = QFont(QStringLiteral("Font Awesome 6 Free"));
        result.setWeight(QFont::Black);
        break;
    }
    result.setPixelSize(pixelSize);
    // Without merging, a code point the icon font lacks is not drawn from another font.
    result.setStyleStrategy(QFont::NoFontMerging);
    return result;
}

// fromUcs4 turns code points above U+FFFF into a surrogate pair.
QString glyph(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1);
}

} // namespace IconFonts
