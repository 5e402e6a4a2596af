#pragma once

#include "core/controller_base.h"

#include <QString>

#include <cstdint>
#include <optional>

// Holds the model selection and the last analysis result.
class MyCameraController : public ControllerBase {
    Q_OBJECT
public:
    explicit MyCameraController(QObject* parent = nullptr);

    QString category = QStringLiteral("Fish");
    QString fishName = QStringLiteral("sardine");
    QString mlModel = QStringLiteral("FISH");
    QString part = QStringLiteral("body");
    bool loading = false;
    QString result;
    std::optional<std::int64_t> numberOfFishes;
    std::optional<std::int64_t> goodFishes;
    std::optional<std::int64_t> badFishes;
    QString image;
    QString accessToken;
};
