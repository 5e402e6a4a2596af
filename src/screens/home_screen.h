#pragma once

#include <QWidget>

class HistoryButton;
class LogoutButton;
class ModelTile;
class MyCameraController;
class SocialFooter;
class UserBadge;
struct ModelSelection;

// The signed-in operator's screen, route "/": who is signed in, the logout control, the three
// model tiles, the way to the history of past batches and the social links. Choosing a tile sets
// the model selection of `controller`, opens the folder-watch screen and announces the choice. It
// keeps no state of its own.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    // One row of the model selection.
    struct Model {
        const char* tileName;
        const char* picture;
        const char* category;
        const char* fishName;
        const char* mlModel;
        const char* announcement;
    };
    static const Model sardine;
    static const Model mackerel;
    static const Model prawn;
    // The tile name of the model a batch was kept with ("Sardine"); empty for another model.
    static QString modelName(const ModelSelection& selection);

    static constexpr int sideMargin = 20;
    static constexpr int verticalMargin = 30;
    static constexpr int minimumTopRowGap = 15;
    static constexpr int logoHeight = 70;
    static constexpr int tileGap = 20;

    explicit HomeScreen(MyCameraController& controller, QWidget* parent = nullptr);

    MyCameraController& controller;

    UserBadge* badge() const { return m_badge; }
    LogoutButton* logoutButton() const { return m_logout; }
    ModelTile* sardineTile() const { return m_sardine; }
    ModelTile* mackerelTile() const { return m_mackerel; }
    ModelTile* prawnTile() const { return m_prawn; }
    HistoryButton* historyButton() const { return m_history; }
    SocialFooter* footer() const { return m_footer; }

protected:
    // After an unexpected end of the last run, offers to go on with its batch.
    void showEvent(QShowEvent* event) override;

private:
    ModelTile* makeTile(const Model& model, QWidget* parent);
    void choose(const Model& model);
    void openHistory();

    UserBadge* m_badge = nullptr;
    LogoutButton* m_logout = nullptr;
    ModelTile* m_sardine = nullptr;
    ModelTile* m_mackerel = nullptr;
    ModelTile* m_prawn = nullptr;
    HistoryButton* m_history = nullptr;
    SocialFooter* m_footer = nullptr;
};
