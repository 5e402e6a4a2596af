#include "screens/home_screen.h"

#include "controllers/camera_controller.h"
#include "core/async.h"
#include "gui/navigator.h"
#include "record/record_entries.h"
#include "screens/fish_image_screen.h"
#include "screens/history_screen.h"
#include "screens/resume_offer.h"
#include "widgets/history_button.h"
#include "widgets/logo_picture.h"
#include "widgets/logout_button.h"
#include "widgets/model_tile.h"
#include "widgets/social_footer.h"
#include "widgets/user_badge.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

const HomeScreen::Model HomeScreen::sardine = {"Sardine", ":/assets/images/sardine.png",
                                               "Fish",    "sardine",
                                               "FISH",    "Opening Sardine model..."};
const HomeScreen::Model HomeScreen::mackerel = {"Mackerel", ":/assets/images/mackerel.png",
                                                "Fish",     "mackerel",
                                                "FISH",     "Opening Mackerel model..."};
const HomeScreen::Model HomeScreen::prawn = {"Prawn", ":/assets/images/prawnsModel.png",
                                             "Prawn", "white prawn",
                                             "prawn", "Opening Prawns model..."};

HomeScreen::HomeScreen(MyCameraController& cameraController, QWidget* parent)
    : QWidget(parent)
    , controller(cameraController) {
    setObjectName(QStringLiteral("homeScreen"));
    // The content scrolls rather than being squeezed when the window is too short for it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("homeContent"));

    m_badge = new UserBadge(content);
    m_logout = new LogoutButton(content);
    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(minimumTopRowGap);
    topRow->addWidget(m_badge, 1);
    topRow->addWidget(m_logout, 0, Qt::AlignRight | Qt::AlignVCenter);

    m_sardine = makeTile(sardine, content);
    m_mackerel = makeTile(mackerel, content);
    m_prawn = makeTile(prawn, content);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(0);
    pair->addStretch(1);
    pair->addWidget(m_sardine);
    pair->addSpacing(tileGap);
    pair->addWidget(m_mackerel);
    pair->addStretch(1);
    auto* single = new QHBoxLayout;
    single->setSpacing(0);
    single->addStretch(1);
    single->addWidget(m_prawn);
    single->addStretch(1);

    // In the Tab cycle in reading order, after the tiles; Alt+H presses it from anywhere.
    m_history = new HistoryButton(content);
    connect(m_history, &QAbstractButton::clicked, this, &HomeScreen::openHistory);
    auto* historyRow = new QHBoxLayout;
    historyRow->setSpacing(0);
    historyRow->addStretch(1);
    historyRow->addWidget(m_history);
    historyRow->addStretch(1);

    m_footer = new SocialFooter(content);

    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(sideMargin, verticalMargin, sideMargin, verticalMargin);
    layout->setSpacing(0);
    layout->addLayout(topRow);
    layout->addSpacing(40);
    layout->addWidget(new LogoPicture(logoHeight, content));
    layout->addSpacing(30);
    layout->addLayout(pair);
    layout->addSpacing(tileGap);
    layout->addLayout(single);
    layout->addSpacing(tileGap);
    layout->addLayout(historyRow);
    layout->addWidget(m_footer, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

ModelTile* HomeScreen::makeTile(const Model& model, QWidget* parent) {
    const QString name = QString::fromLatin1(model.tileName);
    auto* tile = new ModelTile(name, QString::fromLatin1(model.picture), parent);
    tile->setObjectName(name.toLower() + QStringLiteral("Tile"));
    connect(tile, &QAbstractButton::clicked, this, [this, &model] { choose(model); });
    return tile;
}

QString HomeScreen::modelName(const ModelSelection& selection) {
    for (const Model* model : {&sardine, &mackerel, &prawn}) {
        if (selection.category == QLatin1String(model->category) &&
            selection.fishName == QLatin1String(model->fishName))
            return QString::fromLatin1(model->tileName);
    }
    return {};
}

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once the screen is up, so the question sits over it.
    QTimer::singleShot(0, this, &ResumeOffer::askIfAny);
}

void HomeScreen::openHistory() {
    if (Navigator* navigator = Navigator::instance())
        navigator->openScreen<HistoryScreen>(
            [] { return new HistoryScreen(&HomeScreen::modelName); });
}

void HomeScreen::choose(const Model& model) {
    // Only the selection and the busy flag change: the last result stays, and nothing is
    // announced to the screens until the folder-watch screen builds from these values.
    MyCameraController& camera = controller;
    camera.category = QString::fromLatin1(model.category);
    camera.fishName = QString::fromLatin1(model.fishName);
    camera.mlModel = QString::fromLatin1(model.mlModel);
    camera.loading = false;
    if (Navigator* navigator = Navigator::instance())
        navigator->openScreen<PhotoWatcher>([] { return new PhotoWatcher(); });
    // The folder-watch screen may hold the thread in a folder dialog while it is made, and
    // this screen may be gone afterwards: only the controller, which lives for the whole run,
    // is used from here on.
    spawn(camera.speak(QString::fromLatin1(model.announcement)));
}
