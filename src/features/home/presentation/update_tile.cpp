/*
 * Decides whether the update card is shown and with which texts, from plain inputs and without
 * keeping state. The card carries its own dismissal key, so the stored key can later be compared
 * with the same value.
 */
#include "features/home/presentation/update_tile.h"

namespace tarlo {

QString updateDismissKey(const UpdateTileRelease& release)
{
    // Tag "v1.2.0" with build 7 gives "v1.2.0+7"; a new build under the same tag gives another
    // key, so an earlier dismissal no longer hides the card.
    return release.tag + u'+' + QString::number(release.build.value_or(0));
}

std::optional<QUrl> updateTileReleaseNotesLink(const UpdateTileRelease& release)
{
    // Strict parsing rejects a malformed address instead of repairing it.
    const QUrl url(release.releaseNotesUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

std::optional<UpdateTileCard> updateTileCard(const UpdateTileInputs& inputs)
{
    // Waiting for the dismissed key keeps a card the user already dismissed from appearing
    // briefly.
    if (!inputs.checksAllowed || !inputs.checkSettled || !inputs.release || !inputs.dismissedLoaded) {
        return std::nullopt;
    }
    const UpdateTileRelease& release = *inputs.release;
    UpdateTileCard card;
    card.dismissKey = updateDismissKey(release);
    if (inputs.dismissedKey == card.dismissKey) {
        return std::nullopt;
    }
    card.title = QStringLiteral("Tarlo ") + release.tag + QStringLiteral(" Is Ready");
    const bool selfUpdate =
        release.delivery == UpdateDelivery::desktopSelfUpdate || release.delivery == UpdateDelivery::selfUpdate;
    if (selfUpdate) {
        card.buttonLabel = QStringLiteral("Install");
        card.message = QStringLiteral("Installs in a minute.");
    } else {
        card.buttonLabel = QStringLiteral("Download");
        card.message = QStringLiteral("Opens the download page.");
    }
    // Only notes that can open offer their button.
    card.releaseNotes = selfUpdate && updateTileReleaseNotesLink(release).has_value();
    return card;
}

} // namespace tarlo
