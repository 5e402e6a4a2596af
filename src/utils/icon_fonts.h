#pragma once

#include <QChar>
#include <QFont>

// The three Font Awesome Free styles embedded in the application.
namespace IconFonts {

enum class Style {
    Brands,  // "FontAwesomeBrands"
    Regular, // "FontAwesomeRegular"
    Solid,   // "FontAwesomeSolid"
};

// Registers the embedded fonts with the application (once; later calls do nothing).
// Returns false when a font could not be loaded.
bool load();

// A font that draws the glyphs of `style` at `pixelSize`. Regular and solid share one family
// and differ by weight.
QFont font(Style style, int pixelSize);

// The glyph at a Font Awesome code point, as text.
QString glyph(char32_t codePoint);

} // namespace IconFonts
