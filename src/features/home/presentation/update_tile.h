#pragma once

#include "features/settings/domain/settings_enums.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tarlo {

// What the tile reads of a found release.
struct UpdateTileRelease {
    // "v" and the version.
    QString tag;
    std::optional<qint64> build;
    QString releaseNotesUrl;
    UpdateDelivery delivery = UpdateDelivery::releasePage;
    std::optional<QString> assetUrl;
};

// The key a dismissal is kept under: the tag, "+", the build (0 when none).
QString updateDismissKey(const UpdateTileRelease& release);

// The card's texts and buttons.
struct UpdateTileCard {
    QString title;
    QString message;
    QString buttonLabel;
    bool releaseNotes = false;
    QString dismissKey;
    bool operator==(const UpdateTileCard&) const = default;
};

// What the update check and the dismissed key hold now.
struct UpdateTileInputs {
    bool checksAllowed = false;
    bool checkSettled = false;
    std::optional<UpdateTileRelease> release;
    bool dismissedLoaded = false;
    std::optional<QString> dismissedKey;
};

// None while checks are off, the check runs, failed or found nothing, the
// dismissed key is being read or names this release. On the desktop a
// store delivery cannot arise: it reads as the download page.
std::optional<UpdateTileCard> updateTileCard(const UpdateTileInputs& inputs);

// The release notes open only as an http(s) address with a host.
std::optional<QUrl> updateTileReleaseNotesLink(const UpdateTileRelease& release);

} // namespace tarlo
