#pragma once

// Cover services of a signed-out app with no cache, no permanent files, no
// outside artwork allowed and the default shapes; a test replaces the wires
// it observes.

#include "common_widgets/cover_art_image_provider.h"

namespace tarlo::test {

inline CoverArtImageServices signedOutCoverServices()
{
    return CoverArtImageServices{
        .client = [] { return std::shared_ptr<SubsonicApiClient>(); },
        .cache = []() -> CoverArtCache* { return nullptr; },
        .permanentFileNow = [](const QString&) { return std::optional<QString>(); },
        .permanentFile = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        // The shape settings' defaults.
        .artworkShape =
            [](ArtworkShapeRole role) {
                switch (role) {
                case ArtworkShapeRole::nowPlaying:
                    return QStringLiteral("rounded");
                case ArtworkShapeRole::artist:
                    return QStringLiteral("circle");
                case ArtworkShapeRole::cover:
                    break;
                }
                return QStringLiteral("square");
            },
        .evictOnce = [](const QString&, const QString&) { return false; },
        .allowsUrl = [](const QUrl&, std::optional<IntegrationFeature>) { return false; },
        .recordIfBlocked = [](const QUrl&, bool) {},
    };
}

} // namespace tarlo::test
