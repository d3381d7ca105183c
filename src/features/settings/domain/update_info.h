#pragma once

#include "features/settings/domain/settings_enums.h"

#include <QString>

#include <optional>

namespace tarlo {


// A verified update offer: every field comes from a manifest whose signature
// checked out.
struct UpdateInfo {
    QString version;
    QString tag;
    std::optional<qint64> build;
    QString notesUrl;
    UpdateDelivery delivery = UpdateDelivery::desktopSelfUpdate;
    std::optional<QString> notes;
    QString assetUrl;
    QString sha256;
    qint64 size = 0;
    QString assetFileName;

    // "<version or tag>+<build or 0>": what the stored state knows it by.
    QString noticeKey() const;
    bool operator==(const UpdateInfo&) const = default;
};

} // namespace tarlo
