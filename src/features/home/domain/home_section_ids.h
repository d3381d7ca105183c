#pragma once

#include "features/settings/domain/home_section_rules.h"

#include <QStringList>

#include <optional>

namespace tarlo {

// The fixed ids of the home sections, and the user's saved order and hidden
// set turned into lists the home screen can use. Saved lists may be missing,
// written by an older version or hold ids that no longer exist.
namespace HomeSectionIds {

inline constexpr char kRandomAlbums[] = "random_albums";
inline constexpr char kNewReleases[] = "new_releases";
inline constexpr char kRecentlyLikedAlbums[] = "recently_liked_albums";
inline constexpr char kLikedTracks[] = "liked_tracks";
inline constexpr char kRecentlyAdded[] = "recently_added";
inline constexpr char kRandomAlbumList[] = "random_album_list";
inline constexpr char kRecentlyPlayed[] = "recently_played";
inline constexpr char kMostPlayed[] = "most_played";
inline constexpr char kRecentlyPlayedTracks[] = "recently_played_tracks";
inline constexpr char kFrequentAlbums[] = "frequent_albums";

const QStringList& defaultOrder();
const QStringList& defaultHidden();
// Ids that settings of earlier versions may mention; "quick_actions" is
// retired and never reaches a result.
const QStringList& legacyIds();

// Always the ten known ids, each once: the saved ones in their saved order,
// each missing one right after its nearest default predecessor.
QStringList normalizeOrder(const std::optional<QStringList>& savedOrder);
// The known ids to hide, each once. A section the user never saw (neither
// a legacy id nor in either saved list) starts hidden when hidden by default.
QStringList normalizeHidden(const std::optional<QStringList>& savedHidden,
                            const std::optional<QStringList>& savedOrder);

// The rules above as the settings page asks for them.
const HomeSectionRules& rules();

} // namespace HomeSectionIds

} // namespace tarlo
