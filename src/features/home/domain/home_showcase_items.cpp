/*
 * Assembles the showcase's slides and derives what they show: keys, covers, titles and subtitles.
 * assembleHomeRandomShowcase takes the current sources, picks the weekly slides through
 * listenBrainzSlides, adds a trending slide when enough songs matched, and fills up with albums.
 * The item variant is read either by std::visit with Overloaded or by std::get_if, so a new item
 * type must be handled in both styles. showcaseItemsContentChanged compares two finished lists by
 * key first and by shown content second.
 */
#include "features/home/domain/home_showcase_items.h"

#include "common/app_localizations.h"
#include "database/rules/listenbrainz_weekly_cache_rules.h"

namespace tarlo {

namespace {

// Joins lambdas into one visitor. Where both fit, overload resolution prefers a lambda with an
// exact type over an auto one, which lets an album have its own branch beside a generic playlist
// branch.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void appendCover(QStringList& ids, const std::optional<QString>& id)
{
    if (id && !id->trimmed().isEmpty()) {
        ids.append(*id);
    }
}

qsizetype playableCount(const ListenBrainzDiscoverPlaylist& playlist)
{
    return std::count_if(playlist.recommendations.cbegin(), playlist.recommendations.cend(), isPlayable);
}

HomeRandomShowcaseListenBrainz slideOf(const ListenBrainzDiscoverPlaylist& playlist)
{
    HomeRandomShowcaseListenBrainz slide;
    slide.playlist = playlist;
    slide.sourcePatch = playlist.playlist.sourcePatch.value_or(QString());
    slide.title = weeklyPlaylistDisplayTitle(playlist);
    // No recommendations with matching still open means loading; no recommendations with matching
    // complete is a finished, empty playlist.
    slide.isLoading = playlist.recommendations.isEmpty() && !playlist.matchingComplete;
    return slide;
}

QList<HomeRandomShowcaseListenBrainz> slidesOf(const ListenBrainzDiscoverPlaylists& playlists)
{
    QList<HomeRandomShowcaseListenBrainz> slides;
    for (const ListenBrainzDiscoverPlaylist& playlist : playlists) {
        slides.append(slideOf(playlist));
    }
    return slides;
}

// buildListenBrainzShowcaseSlides; none (not an empty list) when there are none.
std::optional<QList<HomeRandomShowcaseListenBrainz>> listenBrainzSlides(const HomeRandomShowcaseSources& s)
{
    if (s.downloadedOnly || s.likedOnly) {
        return std::nullopt;
    }
    // A value that is being reloaded or came with a failure does not count as data; the lists kept
    // from before are tried first then, lastResolved ahead of lastPresented.
    const bool hasData = s.discover && !s.discoverLoading && !s.discoverFailed;
    if (hasData) {
        QList<HomeRandomShowcaseListenBrainz> slides = slidesOf(*s.discover);
        if (!slides.isEmpty()) {
            return slides;
        }
        // A list that went empty keeps the last one shown.
        if (s.lastPresented && !s.lastPresented->isEmpty()) {
            return slidesOf(*s.lastPresented);
        }
        return std::nullopt;
    }
    if (s.lastResolved && !s.lastResolved->isEmpty()) {
        return slidesOf(*s.lastResolved);
    }
    // An empty lastPresented also returns here, as an engaged optional with no slides, so the
    // placeholders below need lastPresented to be unset.
    if (s.lastPresented) {
        return slidesOf(*s.lastPresented);
    }
    // Placeholders say "fetching": only while the stream loads, never for
    // a stream that failed with nothing to show.
    if (s.discoverLoading || (!s.discover && !s.discoverFailed)) {
        return listenBrainzShowcasePlaceholders(s.placeholdersAllowed);
    }
    return std::nullopt;
}

} // namespace

QString listenBrainzPlaylistTitle(const QString& displayTitle, const std::optional<QString>& sourcePatch)
{
    // The comparison is exact and untrimmed; a missing patch equals neither and falls through to
    // the display title.
    if (sourcePatch == QLatin1String(kWeeklyJamsPatch)) {
        return QStringLiteral("Weekly Jams");
    }
    if (sourcePatch == QLatin1String(kWeeklyExplorationPatch)) {
        return QStringLiteral("Weekly Exploration");
    }
    return displayTitle;
}

QString weeklyPlaylistDisplayTitle(const ListenBrainzDiscoverPlaylist& playlist)
{
    return listenBrainzPlaylistTitle(playlist.playlist.title, playlist.playlist.sourcePatch);
}

QString HomeRandomShowcaseListenBrainz::showcaseKey() const
{
    // The patch comes before the identifier so that a placeholder, which has a patch but no
    // playlist, shares its key with the real slide that replaces it: both give
    // listenbrainz:weekly-jams.
    const QString patch = sourcePatch.trimmed();
    if (!patch.isEmpty()) {
        return QStringLiteral("listenbrainz:") + patch;
    }
    return QStringLiteral("listenbrainz:") + (playlist ? playlist->playlist.identifier : QString());
}

QStringList listenBrainzDiscoverCoverArtIds(const ListenBrainzDiscoverPlaylist& playlist)
{
    QStringList ids;
    for (const ListenBrainzResolvedRecommendation& recommendation : playlist.recommendations) {
        // A song takes precedence even without a cover: the local row's cover is used when there
        // is no song, not when the song's cover is blank.
        if (recommendation.song) {
            appendCover(ids, recommendation.song->coverArt);
        } else if (recommendation.localSong) {
            appendCover(ids, recommendation.localSong->coverArt);
        }
    }
    return ids;
}

QStringList HomeRandomShowcaseListenBrainz::coverArtIds() const
{
    return playlist ? listenBrainzDiscoverCoverArtIds(*playlist) : QStringList();
}

HomeRandomShowcaseTrending HomeRandomShowcaseTrending::fromTracks(const QList<ResolvedArtistTopTrack>& tracks)
{
    HomeRandomShowcaseTrending slide;
    slide.tracks = tracks;
    for (const ResolvedArtistTopTrack& track : tracks) {
        // Ranks are copied from the chart, so gaps stay: with rank 2 unmatched, ranks 1 and 3
        // remain.
        if (track.song) {
            slide.rankedSongs.append(HomeRankedSong{track.rank, *track.song});
        }
    }
    return slide;
}

QList<Song> HomeRandomShowcaseTrending::songs() const
{
    QList<Song> songs;
    for (const HomeRankedSong& ranked : rankedSongs) {
        songs.append(ranked.song);
    }
    return songs;
}

QStringList HomeRandomShowcaseTrending::coverArtIds() const
{
    QStringList ids;
    for (const ResolvedArtistTopTrack& track : tracks) {
        if (track.song) {
            appendCover(ids, track.song->coverArt);
        }
    }
    return ids;
}

QString showcaseKey(const HomeRandomShowcaseItem& item)
{
    return std::visit(Overloaded{[](const HomeRandomShowcaseAlbum& album) { return QStringLiteral("album:") + album.id; },
                                 [](const auto& playlist) { return playlist.showcaseKey(); }},
                      item);
}

QStringList coverArtIds(const HomeRandomShowcaseItem& item)
{
    return std::visit(Overloaded{[](const HomeRandomShowcaseAlbum&) { return QStringList(); },
                                 [](const auto& playlist) { return playlist.coverArtIds(); }},
                      item);
}

std::optional<QString> showcaseItemCoverArtId(const HomeRandomShowcaseItem& item)
{
    // Albums are handled first because coverArtIds returns nothing for them; a playlist gives its
    // first usable cover.
    if (const auto* album = std::get_if<HomeRandomShowcaseAlbum>(&item)) {
        return album->coverArt;
    }
    const QStringList ids = coverArtIds(item);
    return ids.isEmpty() ? std::nullopt : std::optional(ids.front());
}

QString showcaseSourceLabel(const HomeRandomShowcaseItem& item)
{
    return std::visit(Overloaded{[](const HomeRandomShowcaseAlbum& album) {
                                     switch (album.source) {
                                     case HomeRandomShowcaseSource::likedDiscovery:
                                         return QStringLiteral("Similar to your likes");
                                     case HomeRandomShowcaseSource::serverRandom:
                                         return QStringLiteral("From your server");
                                     case HomeRandomShowcaseSource::localFallback:
                                         break;
                                     }
                                     return QStringLiteral("From your library");
                                 },
                                 [](const HomeRandomShowcaseListenBrainz&) { return QStringLiteral("ListenBrainz"); },
                                 [](const HomeRandomShowcaseTrending&) { return QStringLiteral("Popular on Deezer"); }},
                      item);
}

QString desktopRandomReason(const AppLocalizations& texts, const HomeRandomShowcaseItem& item)
{
    const QString source = showcaseSourceLabel(item);
    const auto* album = std::get_if<HomeRandomShowcaseAlbum>(&item);
    if (!album) {
        return source;
    }
    QStringList parts;
    // A year or count of 0 or less is treated as unknown. An album with year 1999 and no count
    // reads "1999 · From your library" for the local source.
    if (album->year && *album->year > 0) {
        parts.append(QString::number(*album->year));
    }
    if (album->songCount && *album->songCount > 0) {
        parts.append(texts.songCount(*album->songCount));
    }
    if (parts.isEmpty()) {
        return source;
    }
    return parts.join(QStringLiteral(" • ")) + QStringLiteral(" · ") + source;
}

QString discoverMatchSummary(const ListenBrainzDiscoverPlaylist& playlist, const AppLocalizations& texts)
{
    const qsizetype playable = playableCount(playlist);
    // While matching runs, just the playable count is passed; the total joins it once matching is
    // complete, such as 12 and 50.
    if (!playlist.matchingComplete) {
        return texts.tracksAvailableMatching(playable);
    }
    return texts.countOfAvailable(playable, playlist.recommendations.size());
}

std::optional<QString> showcasePlaylistSubtitle(const AppLocalizations& texts, const HomeRandomShowcaseItem& item)
{
    if (const auto* weekly = std::get_if<HomeRandomShowcaseListenBrainz>(&item)) {
        // A playlist that already has recommendations is past loading even if matching goes on, so
        // it gets the running count instead of the fetching text.
        if (weekly->playlist && !weekly->isLoading) {
            return discoverMatchSummary(*weekly->playlist, texts);
        }
        return QStringLiteral("Fetching ListenBrainz playlist...");
    }
    if (const auto* trending = std::get_if<HomeRandomShowcaseTrending>(&item)) {
        QList<AppLocalizations::ChartEntryMatch> entries;
        for (const ResolvedArtistTopTrack& track : trending->tracks) {
            entries.append(AppLocalizations::ChartEntryMatch{track.song.has_value(), track.matching});
        }
        return texts.trendingMatchSummary(entries);
    }
    return std::nullopt;
}

QList<HomeRandomShowcaseListenBrainz> listenBrainzShowcasePlaceholders(bool allowed)
{
    QList<HomeRandomShowcaseListenBrainz> slides;
    if (!allowed) {
        return slides;
    }
    // The braces fill playlist, sourcePatch, title and isLoading in declaration order, so
    // reordering those fields changes what these lines mean.
    slides.append(HomeRandomShowcaseListenBrainz{std::nullopt, QString::fromLatin1(kWeeklyExplorationPatch),
                                                 QStringLiteral("Weekly Exploration"), true});
    slides.append(HomeRandomShowcaseListenBrainz{std::nullopt, QString::fromLatin1(kWeeklyJamsPatch),
                                                 QStringLiteral("Weekly Jams"), true});
    return slides;
}

HomeRandomShowcaseState assembleHomeRandomShowcase(const HomeRandomShowcaseSources& sources)
{
    // Playlist slides: the weekly ones, then trending; none when both are missing.
    std::optional<QList<HomeRandomShowcaseItem>> playlists;
    if (const auto weekly = listenBrainzSlides(sources)) {
        playlists.emplace();
        for (const HomeRandomShowcaseListenBrainz& slide : *weekly) {
            playlists->append(slide);
        }
    }
    if (!sources.downloadedOnly && !sources.likedOnly && sources.trending) {
        HomeRandomShowcaseTrending trending = HomeRandomShowcaseTrending::fromTracks(*sources.trending);
        // Matched songs count here, not chart length: a chart of 20 with 7 matches gives no slide,
        // with 8 it does.
        if (trending.rankedSongs.size() >= kTrendingSlideMinimumSongs) {
            if (!playlists) {
                playlists.emplace();
            }
            playlists->append(std::move(trending));
        }
    }

    HomeRandomShowcaseState state;
    // Albums from before remain usable while a reload runs, even with an error set; once loading
    // has ended with an error they are passed over. An empty album list still counts as a value
    // and ends loading.
    if (sources.albums && !(sources.albumsError && !sources.albumsLoading)) {
        QList<HomeRandomShowcaseItem> items = playlists.value_or(QList<HomeRandomShowcaseItem>());
        for (const HomeRandomShowcaseAlbum& album : *sources.albums) {
            // Playlist slides use up the limit: two weekly and one trending leave room for 9
            // albums.
            if (items.size() >= kHomeShowcaseLimit) {
                break;
            }
            items.append(album);
        }
        state.loading = false;
        state.items = std::move(items);
        return state;
    }
    // A settled album error wins over playlist slides, which are then not shown.
    if (sources.albumsError && !sources.albumsLoading) {
        state.loading = false;
        state.error = sources.albumsError;
        return state;
    }
    // With neither albums nor a settled error, playlist slides may show alone. The list can be
    // engaged but empty, for instance when placeholders are not allowed, and then the state stays
    // loading.
    if (playlists && !playlists->isEmpty()) {
        state.loading = false;
        state.items = std::move(*playlists);
    }
    return state;
}

} // namespace tarlo

namespace tarlo {

namespace {

bool slideContentDiffers(const HomeRandomShowcaseItem& a, const HomeRandomShowcaseItem& b)
{
    // Must come first: std::get below throws when b holds another type than a.
    if (a.index() != b.index()) {
        return true;
    }
    if (const auto* x = std::get_if<HomeRandomShowcaseListenBrainz>(&a)) {
        const auto& y = std::get<HomeRandomShowcaseListenBrainz>(b);
        auto count = [](const HomeRandomShowcaseListenBrainz& s) {
            return s.playlist ? s.playlist->recommendations.size() : 0;
        };
        return x->isLoading != y.isLoading || count(*x) != count(y);
    }
    if (const auto* x = std::get_if<HomeRandomShowcaseTrending>(&a)) {
        const auto& y = std::get<HomeRandomShowcaseTrending>(b);
        // Reduced to whether any track is still matching, so going from 3 such tracks to 1 is no
        // change, and from 1 to 0 is one.
        auto matching = [](const HomeRandomShowcaseTrending& s) {
            return std::any_of(s.tracks.cbegin(), s.tracks.cend(), [](const auto& t) { return t.matching; });
        };
        auto songIds = [](const HomeRandomShowcaseTrending& s) {
            QStringList ids;
            for (const HomeRankedSong& ranked : s.rankedSongs) {
                ids.append(ranked.song.id);
            }
            return ids;
        };
        return matching(*x) != matching(y) || x->tracks.size() != y.tracks.size() || songIds(*x) != songIds(y);
    }
    // Just the cover and its revision are compared; a changed name, year or count alone does not
    // register.
    const auto& x = std::get<HomeRandomShowcaseAlbum>(a);
    const auto& y = std::get<HomeRandomShowcaseAlbum>(b);
    return x.coverArt != y.coverArt || x.coverArtRevision != y.coverArtRevision;
}

} // namespace

bool showcaseItemsContentChanged(const QList<HomeRandomShowcaseItem>& a, const QList<HomeRandomShowcaseItem>& b)
{
    if (a.size() != b.size()) {
        return true;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Compared position by position, so the same items in another order count as changed. The
        // key test runs first, and content is compared for equal keys only.
        if (showcaseKey(a.at(i)) != showcaseKey(b.at(i)) || slideContentDiffers(a.at(i), b.at(i))) {
            return true;
        }
    }
    return false;
}

} // namespace tarlo
