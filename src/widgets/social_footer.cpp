/*
 * Builds a row of brand-glyph buttons, one for each entry of a fixed table, and lays it under a
 * stretch so that it sits at the bottom. When a button is pressed, it reads that entry's address
 * from the deployment settings through a member pointer. It then spawns a task that asks the URL
 * opener to open that address.
 */
#include "widgets/social_footer.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/settings.h"
#include "platform/facilities.h"
#include "platform/url_opener.h"
#include "utils/icon_fonts.h"
#include "widgets/icon_glyph_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// Ties a display name and glyph to a member pointer into DeploymentSettings, so that the address
// is looked up when a button is pressed rather than stored with the button.
struct SocialLink {
    const char* name;
    char32_t glyph;
    QString DeploymentSettings::*address;
};
} // namespace

SocialFooter::SocialFooter(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("socialFooter"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    const SocialLink links[] = {
        {"Twitter", twitterGlyph, &DeploymentSettings::twitterPageUrl},
        {"Facebook", facebookGlyph, &DeploymentSettings::facebookPageUrl},
        {"Instagram", instagramGlyph, &DeploymentSettings::instagramPageUrl},
        {"LinkedIn", linkedInGlyph, &DeploymentSettings::linkedInPageUrl},
    };
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // A stretch before the first button and one after each button give five equal gaps around the
    // four buttons.
    row->addStretch(1);
    const QFont font = IconFonts::font(IconFonts::Style::Brands, IconGlyphButton::defaultGlyphSize);
    for (const SocialLink& link : links) {
        auto* button = new IconGlyphButton(IconFonts::glyph(link.glyph), font, glyphColor(), this);
        const QString name = QString::fromLatin1(link.name);
        // For example, "LinkedIn" is lowered to "linkedin" and becomes the object name
        // "linkedinButton".
        button->setObjectName(name.toLower() + QStringLiteral("Button"));
        button->setAccessibleName(name);
        button->setToolTip(name);
        // The address is read at the press, so the settings of the moment apply.
        const auto address = link.address;
        connect(button, &QAbstractButton::clicked, this,
                [address] { spawn(_launchSocial(deploymentSettings().*address)); });
        row->addWidget(button);
        row->addStretch(1);
        m_buttons << button;
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This stretch takes all the spare height above the row, which keeps the row at the bottom.
    column->addStretch(1);
    column->addLayout(row);
}

QCoro::Task<> SocialFooter::_launchSocial(QString address) {
    auto opening = Facilities::urlOpener().open(address);
    const bool opened = co_await opening;
    if (!opened)
        throw AppError(QStringLiteral("Could not launch ") + address);
}
