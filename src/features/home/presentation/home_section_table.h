#pragma once

#include "features/home/domain/home_showcase_items.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QString>

#include <optional>

namespace tarlo {

enum class HomeSectionDensity { comfortable, compact };

namespace home_section_enums {
Q_NAMESPACE
enum class HomeSectionTemplate { carousel, compactList };
Q_ENUM_NS(HomeSectionTemplate)
// What feeds a section's view.
enum class HomeSectionContent {
    showcasePager,
    newReleasesShelf,
    localAlbumCarousel,
    serverAlbumCarousel,
    songList,
};
Q_ENUM_NS(HomeSectionContent)
// Which body a section shows.
enum class HomeSectionBody { loading, error, empty, content };
Q_ENUM_NS(HomeSectionBody)
} // namespace home_section_enums
using home_section_enums::HomeSectionBody;
using home_section_enums::HomeSectionContent;
using home_section_enums::HomeSectionTemplate;

// The cell a section's retry loads again.
enum class HomeSectionRetry {
    none,
    // The random albums, every album showcase, the weekly refresh, every showcase.
    showcase,
    likedSongs,
    recentlyAdded,
    randomAlbumList,
    recentlyPlayedAlbums,
    mostPlayedSongs,
    recentlyPlayedSongs,
    frequentAlbums,
};

// One home section as the list shows it, for the filter mode.
struct HomeSectionSpec {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    HomeSectionTemplate layout = HomeSectionTemplate::carousel;
    QString emptyTitle;
    QString emptyMessage;
    HomeSectionRetry retry = HomeSectionRetry::none;
    HomeSectionContent content = HomeSectionContent::localAlbumCarousel;
    // The hero-tag prefix of album carousels and the pager.
    std::optional<QString> heroPrefix;
    // Offered only while the section has data.
    std::optional<QString> seeAllRoute;
    // Keeps the last data on screen while the cell reloads (the showcase).
    bool keepDataWhileLoading = false;
    bool onBackdrop = false;
    // At most this many rows, after the filters.
    std::optional<int> rowLimit;
    bool operator==(const HomeSectionSpec&) const = default;
};

// The section of an id in a filter mode; none for an id that never
// renders ("quick_actions", unknown ids) or a section the mode leaves out
// ("new_releases" with either filter, "frequent_albums" downloaded only).
std::optional<HomeSectionSpec> homeSectionSpec(const QString& sectionId, bool downloadedOnly, bool likedOnly);

// Whether a section shows for its cell's state: "new_releases" only with
// data that is not empty; "frequent_albums" not after a failure nor with
// an empty list (shown while loading); the others always.
bool homeSectionVisible(const QString& sectionId, bool loading, bool failed, std::optional<qsizetype> rows);

// The showcase holds its slides while a library sync runs, unless one is a
// weekly playlist.
bool homeShowcaseHoldsItems(bool syncRunning, const QList<HomeRandomShowcaseItem>& items);

// A tap on a song of "Most Played Tracks" or "Recently Played Tracks": the
// index of the first shown song with its id, or none.
std::optional<int> homeSongTapIndex(const QStringList& shownIds, const QString& tappedId);

// A tap on a liked song: all liked songs from the tapped one when both
// queue settings are on and there is more than one, else the one song.
struct HomeLikedTapPlan {
    QStringList songIds;
    int startIndex = 0;
    bool operator==(const HomeLikedTapPlan&) const = default;
};
HomeLikedTapPlan homeLikedTapPlan(const QStringList& likedIds, const std::optional<QSet<QString>>& downloadedIds,
                                  bool downloadedOnly, bool albumQueue, bool likedQueue, const QString& tappedId);

} // namespace tarlo
