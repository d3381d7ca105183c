/*
 * Holds the rules of the home sections as functions that keep no state between calls. An id and
 * the filter mode give a section's texts, layout, content source and retry target, and the state
 * of its cell then decides whether it shows. The remaining functions settle whether the showcase
 * keeps its slides during a sync and what a tap on a song plays. Section ids are compared with the
 * constants of HomeSectionIds, so a new section needs a branch in homeSectionSpec, and one in
 * homeSectionVisible if it may hide.
 */
#include "features/home/presentation/home_section_table.h"

#include "features/home/domain/home_section_ids.h"

namespace tarlo {

namespace {

// Shared by the two album sections that switch to local albums in downloaded only mode.
constexpr char kNoDownloadsTitle[] = "No Downloaded Content";
constexpr char kNoDownloadsMessage[] = "Download albums or tracks to see them here.";

} // namespace

std::optional<HomeSectionSpec> homeSectionSpec(const QString& sectionId, bool downloadedOnly, bool likedOnly)
{
    using C = HomeSectionContent;
    using R = HomeSectionRetry;
    using T = HomeSectionTemplate;
    namespace Ids = HomeSectionIds;
    // Starts from the defaults of the struct: a carousel of local albums with no retry, subtitle,
    // route or row limit. Each branch sets only what differs, so changing a default changes the
    // sections that rely on it, such as the content of the recently liked and recently played
    // albums.
    HomeSectionSpec s;
    s.id = sectionId;
    auto texts = [&s](const char* title, const char* emptyTitle, const char* emptyMessage) {
        s.title = QString::fromUtf8(title);
        s.emptyTitle = QString::fromUtf8(emptyTitle);
        s.emptyMessage = QString::fromUtf8(emptyMessage);
    };
    if (sectionId == QLatin1String(Ids::kRandomAlbums)) {
        texts("You Might Like", "No Recommendations Available",
              "Like more songs or pull to refresh to discover new picks.");
        s.retry = R::showcase;
        s.content = C::showcasePager;
        s.heroPrefix = QStringLiteral("home_random");
        // A reload leaves the current slides up instead of going back to the loading body.
        s.keepDataWhileLoading = true;
        s.onBackdrop = true;
        return s;
    }
    if (sectionId == QLatin1String(Ids::kNewReleases)) {
        if (downloadedOnly || likedOnly) {
            return std::nullopt;
        }
        texts("New Releases", "", "");
        s.subtitle = QStringLiteral("From Deezer");
        s.content = C::newReleasesShelf;
        return s;
    }
    if (sectionId == QLatin1String(Ids::kRecentlyLikedAlbums)) {
        texts("Recently Liked Albums", "No Liked Albums Yet", "Like albums to pin your favorites here.");
        s.heroPrefix = QStringLiteral("home_recently_liked");
        // The one section with a route to a full list; it names no retry, so that stays none.
        s.seeAllRoute = QStringLiteral("/library/liked-albums");
        return s;
    }
    if (sectionId == QLatin1String(Ids::kLikedTracks)) {
        texts("Liked Tracks", "No Liked Tracks", "Like tracks on your server to see them here.");
        s.layout = T::compactList;
        s.retry = R::likedSongs;
        s.content = C::songList;
        return s;
    }
    // Both album lists share this branch because they differ only in texts, retry and hero prefix.
    if (sectionId == QLatin1String(Ids::kRecentlyAdded) || sectionId == QLatin1String(Ids::kRandomAlbumList)) {
        const bool added = sectionId == QLatin1String(Ids::kRecentlyAdded);
        // Downloaded only wins over the server texts: the carousel reads local albums and retry
        // stays none, as there is no server cell to load again.
        if (downloadedOnly) {
            texts(added ? "Recently Added" : "Random Albums", kNoDownloadsTitle, kNoDownloadsMessage);
            s.content = C::localAlbumCarousel;
        } else if (added) {
            texts("Recently Added", "No Recently Added Albums", "Pull to refresh to fetch newly added albums.");
            s.retry = R::recentlyAdded;
            s.content = C::serverAlbumCarousel;
        } else {
            texts("Random Albums", "No Random Albums", "Pull to refresh to pick new albums.");
            s.retry = R::randomAlbumList;
            s.content = C::serverAlbumCarousel;
        }
        // Set outside the mode branches, so the prefix stays the same when the downloaded filter
        // is switched.
        s.heroPrefix = added ? QStringLiteral("home_recently_added") : QStringLiteral("home_random_album_list");
        return s;
    }
    if (sectionId == QLatin1String(Ids::kRecentlyPlayed)) {
        texts("Recently Played Albums", "No Recently Played Albums", "Start listening to populate this section.");
        s.retry = R::recentlyPlayedAlbums;
        s.heroPrefix = QStringLiteral("home_recently_played");
        return s;
    }
    if (sectionId == QLatin1String(Ids::kMostPlayed)) {
        texts("Most Played Tracks", "No Play Data Yet", "Play more music to populate this section.");
        s.layout = T::compactList;
        s.retry = R::mostPlayedSongs;
        s.content = C::songList;
        return s;
    }
    if (sectionId == QLatin1String(Ids::kRecentlyPlayedTracks)) {
        texts("Recently Played Tracks", "No Recently Played Tracks", "Start listening to populate this section.");
        s.layout = T::compactList;
        s.retry = R::recentlyPlayedSongs;
        s.content = C::songList;
        // Of the three song lists, this one alone is capped.
        s.rowLimit = 5;
        return s;
    }
    if (sectionId == QLatin1String(Ids::kFrequentAlbums)) {
        if (downloadedOnly) {
            return std::nullopt;
        }
        texts("Frequent Albums", "No Frequent Albums Yet", "Play more tracks to build listening history.");
        s.retry = R::frequentAlbums;
        s.content = C::serverAlbumCarousel;
        s.heroPrefix = QStringLiteral("home_frequent");
        return s;
    }
    return std::nullopt;
}

bool homeSectionVisible(const QString& sectionId, bool loading, bool failed, std::optional<qsizetype> rows)
{
    if (sectionId == QLatin1String(HomeSectionIds::kNewReleases)) {
        // Loading is not asked: a first load has no rows and stays hidden, while a reload that
        // still has its old rows stays visible. A failure hides the section even if rows remain.
        return !failed && rows && *rows > 0;
    }
    if (sectionId == QLatin1String(HomeSectionIds::kFrequentAlbums)) {
        // A retry after a failure may report failed and loading together; the section then shows
        // again until the load ends.
        if (failed && !loading) {
            return false;
        }
        // Missing rows are not the same as zero rows: with no count known yet the section shows,
        // with a count of 0 it hides once loading is over.
        return loading || !rows || *rows > 0;
    }
    return true;
}

bool homeShowcaseHoldsItems(bool syncRunning, const QList<HomeRandomShowcaseItem>& items)
{
    if (!syncRunning) {
        return false;
    }
    // An empty list has no weekly playlist either, so during a sync it is held as well.
    return std::none_of(items.cbegin(), items.cend(), [](const HomeRandomShowcaseItem& item) {
        return std::holds_alternative<HomeRandomShowcaseListenBrainz>(item);
    });
}

std::optional<int> homeSongTapIndex(const QStringList& shownIds, const QString& tappedId)
{
    // The index refers to the list as shown, so the caller must build its queue from that same
    // list.
    const qsizetype index = shownIds.indexOf(tappedId);
    return index >= 0 ? std::optional(int(index)) : std::nullopt;
}

// Filters the liked ids in their order, then decides between a queue and a single song. With
// likedIds a, b, c, downloadedIds a and c, downloadedOnly and both queue settings on, a tap on c
// gives the songs a, c with startIndex 1. With one setting off it gives c alone with startIndex 0.
HomeLikedTapPlan homeLikedTapPlan(const QStringList& likedIds, const std::optional<QSet<QString>>& downloadedIds,
                                  bool downloadedOnly, bool albumQueue, bool likedQueue, const QString& tappedId)
{
    QStringList songs;
    for (const QString& id : likedIds) {
        // Downloaded only: an unknown set keeps nothing.
        if (!downloadedOnly || (downloadedIds && downloadedIds->contains(id))) {
            songs.append(id);
        }
    }
    if (albumQueue && likedQueue && songs.size() > 1) {
        // indexOf gives -1 when the filter dropped the tapped id; the clamp keeps startIndex a
        // valid position, here the first song.
        return HomeLikedTapPlan{songs, int(std::max<qsizetype>(0, songs.indexOf(tappedId)))};
    }
    return HomeLikedTapPlan{QStringList{tappedId}, 0};
}

} // namespace tarlo
