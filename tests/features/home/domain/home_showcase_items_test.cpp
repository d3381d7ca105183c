/*
 * Checks the slides of the home showcase: their keys, covers and text lines, and how a set of
 * sources is assembled into one state. Small builders make recommendations, weekly playlists,
 * charts and albums with predictable ids, so that expected keys can be written out by hand. The
 * assembly tests start from sources in which everything is available, change a few fields and look
 * at the slide keys, the loading flag and the error. English texts are looked up once per use
 * through texts(), so that the expected lines can be built from the same localization.
 */
#include "features/home/domain/home_showcase_items.h"

#include "common/app_localizations.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

const AppLocalizations& texts() { return lookupAppLocalizations(QStringLiteral("en")); }

Song songWithCover(const QString& id, std::optional<QString> cover)
{
    Song song;
    song.id = id;
    song.title = id;
    song.coverArt = std::move(cover);
    return song;
}

ListenBrainzResolvedRecommendation matched(const QString& id, std::optional<QString> cover)
{
    ListenBrainzResolvedRecommendation r;
    r.track.title = id;
    r.status = ListenBrainzRecommendationMatchStatus::matched;
    r.song = songWithCover(id, std::move(cover));
    return r;
}

ListenBrainzResolvedRecommendation unmatched()
{
    ListenBrainzResolvedRecommendation r;
    r.track.title = QStringLiteral("lost");
    r.status = ListenBrainzRecommendationMatchStatus::unmatched;
    return r;
}

// An empty patch leaves sourcePatch unset instead of storing an empty string. The title is
// deliberately unlike the known weekly names, so a test can tell whether a display title came from
// the patch or from the playlist.
ListenBrainzDiscoverPlaylist weekly(const QString& patch, QList<ListenBrainzResolvedRecommendation> recs,
                                    bool complete = true)
{
    ListenBrainzDiscoverPlaylist p;
    p.playlist.identifier = QStringLiteral("id-") + patch;
    p.playlist.title = QStringLiteral("Own title");
    if (!patch.isEmpty()) {
        p.playlist.sourcePatch = patch;
    }
    p.recommendations = std::move(recs);
    p.matchingComplete = complete;
    return p;
}

// Ranks start at 1, and only the first `resolved` rows carry a song. chart(4, 2) gives ranks 1 to
// 4 with songs s1 and s2, and the last two rows have a title alone.
QList<ResolvedArtistTopTrack> chart(int tracks, int resolved)
{
    QList<ResolvedArtistTopTrack> rows;
    for (int i = 1; i <= tracks; ++i) {
        ResolvedArtistTopTrack row;
        row.rank = i;
        row.title = QStringLiteral("T%1").arg(i);
        if (i <= resolved) {
            row.song = songWithCover(QStringLiteral("s%1").arg(i), QStringLiteral("c%1").arg(i));
        }
        rows.append(row);
    }
    return rows;
}

QList<HomeRandomShowcaseAlbum> albums(int count)
{
    QList<HomeRandomShowcaseAlbum> list;
    for (int i = 0; i < count; ++i) {
        HomeRandomShowcaseAlbum a;
        a.id = QStringLiteral("al-%1").arg(i);
        list.append(a);
    }
    return list;
}

QStringList keys(const HomeRandomShowcaseState& state)
{
    QStringList out;
    // A state without items and one with an empty list both give no keys here, so a test that must
    // tell them apart has to look at state.items itself.
    for (const HomeRandomShowcaseItem& item : state.items.value_or(QList<HomeRandomShowcaseItem>())) {
        out.append(showcaseKey(item));
    }
    return out;
}

TEST(ShowcaseItems, KeysCoversAndTitles)
{
    HomeRandomShowcaseListenBrainz jams{weekly(QStringLiteral("weekly-jams"), {}), QStringLiteral("weekly-jams"),
                                        QStringLiteral("Own title"), false};
    EXPECT_EQ(showcaseKey(jams), QStringLiteral("listenbrainz:weekly-jams"));
    EXPECT_EQ(jams.displayTitle(), QStringLiteral("Weekly Jams"));
    HomeRandomShowcaseListenBrainz blank = jams;
    // Only the slide's own patch is blanked; the playlist inside still says weekly-jams. The key
    // then falls back to the playlist's identifier and the title to the slide's own, which shows
    // that the slide's field decides, and that spaces alone count as no patch.
    blank.sourcePatch = QStringLiteral("  ");
    EXPECT_EQ(showcaseKey(blank), QStringLiteral("listenbrainz:id-weekly-jams"));
    EXPECT_EQ(blank.displayTitle(), QStringLiteral("Own title"));
    EXPECT_EQ(weeklyPlaylistDisplayTitle(weekly(QStringLiteral("weekly-exploration"), {})),
              QStringLiteral("Weekly Exploration"));
    HomeRandomShowcaseAlbum album;
    album.id = QStringLiteral("a1");
    album.coverArt = QStringLiteral("ca");
    EXPECT_EQ(showcaseKey(album), QStringLiteral("album:a1"));
    EXPECT_EQ(showcaseItemCoverArtId(album), QStringLiteral("ca"));
    EXPECT_EQ(showcaseKey(HomeRandomShowcaseTrending{}), QStringLiteral("trending:deezer"));

    // Covers: unmatched and blank ones skipped, the library row's used
    // without a song, kept ids untrimmed.
    ListenBrainzResolvedRecommendation local = unmatched();
    // This recommendation stays unmatched and has no song, yet its library row is enough to
    // contribute a cover.
    local.localSong = SongsTableData();
    local.localSong->coverArt = QStringLiteral("local-c");
    jams.playlist = weekly(QStringLiteral("weekly-jams"),
                           {matched("a", QStringLiteral(" c1 ")), unmatched(), matched("b", QStringLiteral("  ")),
                            local, matched("d", QStringLiteral("c4"))});
    EXPECT_EQ(coverArtIds(jams), (QStringList{" c1 ", "local-c", "c4"}));
    EXPECT_EQ(showcaseItemCoverArtId(jams), QStringLiteral(" c1 "));
    HomeRandomShowcaseListenBrainz placeholder{std::nullopt, QStringLiteral("weekly-jams"), {}, true};
    EXPECT_TRUE(coverArtIds(placeholder).isEmpty());
    EXPECT_FALSE(showcaseItemCoverArtId(placeholder));
    // Two of the four chart rows have no song and are dropped, so covers, songs and ranked songs
    // all cover s1 and s2 only. The kept rows retain their chart rank.
    const HomeRandomShowcaseTrending trending = HomeRandomShowcaseTrending::fromTracks(chart(4, 2));
    EXPECT_EQ(coverArtIds(trending), (QStringList{"c1", "c2"}));
    EXPECT_EQ(trending.songs().size(), 2);
    EXPECT_EQ(trending.rankedSongs.at(1).rank, 2);
}

TEST(ShowcaseItems, ReasonLinesAndSubtitles)
{
    HomeRandomShowcaseAlbum server;
    server.source = HomeRandomShowcaseSource::serverRandom;
    server.year = 2019;
    server.songCount = 12;
    // The expected line takes the song count from the localization, so the wording of the count
    // can change without breaking this check; the separators and the order of the parts are fixed.
    EXPECT_EQ(desktopRandomReason(texts(), server),
              QStringLiteral("2019 • ") + texts().songCount(12) + QStringLiteral(" · From your server"));
    HomeRandomShowcaseAlbum bare;
    bare.source = HomeRandomShowcaseSource::likedDiscovery;
    // Year 0 is treated like an unknown year: neither it nor the unset song count leaves a part or
    // a separator in the line.
    bare.year = 0;
    EXPECT_EQ(desktopRandomReason(texts(), bare), QStringLiteral("Similar to your likes"));
    bare.source = HomeRandomShowcaseSource::localFallback;
    EXPECT_EQ(showcaseSourceLabel(bare), QStringLiteral("From your library"));
    EXPECT_FALSE(showcasePlaylistSubtitle(texts(), bare));

    QList<ListenBrainzResolvedRecommendation> recs;
    for (int i = 0; i < 35; ++i) {
        // 20 of the 35 recommendations have a song. None has a cover, so the counts below depend
        // on the match and not on artwork.
        recs.append(i < 20 ? matched(QString::number(i), std::nullopt) : unmatched());
    }
    HomeRandomShowcaseListenBrainz item{weekly(QStringLiteral("weekly-jams"), recs, false),
                                        QStringLiteral("weekly-jams"), {}, false};
    EXPECT_EQ(desktopRandomReason(texts(), item), QStringLiteral("ListenBrainz"));
    EXPECT_EQ(showcasePlaylistSubtitle(texts(), item), texts().tracksAvailableMatching(20));
    // While matching runs, the total is left out because more tracks may still be found; once it
    // is complete the line changes from 20 available to 20 of 35.
    item.playlist->matchingComplete = true;
    EXPECT_EQ(showcasePlaylistSubtitle(texts(), item), texts().countOfAvailable(20, 35));
    item.isLoading = true;
    EXPECT_EQ(showcasePlaylistSubtitle(texts(), item), QStringLiteral("Fetching ListenBrainz playlist..."));
    // A slide without a playlist reads as fetching even when its loading flag is off, so the
    // subtitle code must test for the playlist before it counts tracks.
    item.playlist.reset();
    item.isLoading = false;
    EXPECT_EQ(showcasePlaylistSubtitle(texts(), item), QStringLiteral("Fetching ListenBrainz playlist..."));
    const HomeRandomShowcaseTrending trending = HomeRandomShowcaseTrending::fromTracks(chart(5, 3));
    EXPECT_EQ(showcaseSourceLabel(trending), QStringLiteral("Popular on Deezer"));
    EXPECT_FALSE(showcasePlaylistSubtitle(texts(), trending)->isEmpty());
}

TEST(ShowcaseAssembly, PlaylistSlidesFirstThenAlbumsUpToTwelve)
{
    const ListenBrainzDiscoverPlaylists two{weekly(QStringLiteral("weekly-exploration"), {matched("x", {})}),
                                            weekly(QStringLiteral("weekly-jams"), {matched("y", {})})};
    // Builds fresh sources on each call, so a case's changes can't leak into the next one. Twelve
    // albums are enough to fill the showcase alone, and eight resolved chart songs are the
    // smallest number these cases show giving a trending slide.
    auto base = [&] {
        HomeRandomShowcaseSources s;
        s.discover = two;
        s.discoverLoading = false;
        s.trending = chart(10, 8);
        s.albums = albums(12);
        s.albumsLoading = false;
        return s;
    };
    struct Case {
        const char* name;
        std::function<void(HomeRandomShowcaseSources&)> change;
        // Only the leading keys are compared, and the size accounts for the rest. With two weekly
        // slides and trending, 12 - 3 = 9 albums follow; without trending there are 10, and with a
        // single weekly slide 11.
        QStringList firstKeys;
        int size;
        bool loading;
    };
    const QList<Case> cases{
        {"two weekly slides and trending leave nine albums", [](auto&) {},
         {"listenbrainz:weekly-exploration", "listenbrainz:weekly-jams", "trending:deezer", "album:al-0"}, 12, false},
        {"seven resolved songs give no trending slide", [](auto& s) { s.trending = chart(10, 7); },
         {"listenbrainz:weekly-exploration", "listenbrainz:weekly-jams", "album:al-0"}, 12, false},
        {"liked only: albums alone", [](auto& s) { s.likedOnly = true; }, {"album:al-0"}, 12, false},
        {"downloaded only: albums alone", [](auto& s) { s.downloadedOnly = true; }, {"album:al-0"}, 12, false},
        {"albums loading: the playlist slides show", [](auto& s) {
             // Pending albums don't hold back the other slides: the state isn't loading as long as
             // there is something to show.
             s.albums.reset();
             s.albumsLoading = true;
         },
         {"listenbrainz:weekly-exploration", "listenbrainz:weekly-jams", "trending:deezer"}, 3, false},
        {"albums loading, offline and nothing known: loading", [](auto& s) {
             s.albums.reset();
             s.albumsLoading = true;
             s.discover.reset();
             s.discoverLoading = true;
             s.trending.reset();
             // With placeholders disallowed, the pending discover list yields no slide, and
             // trending and albums are gone too. Only this empty result turns the state to
             // loading.
             s.placeholdersAllowed = false;
         },
         {}, 0, true},
        {"discover loading with a known user: the two placeholders", [](auto& s) {
             // Placeholders have the same keys as the real weekly slides, and they take up two of
             // the twelve places, which leaves ten for albums.
             s.discover.reset();
             s.discoverLoading = true;
             s.trending.reset();
             s.placeholdersAllowed = true;
         },
         {"listenbrainz:weekly-exploration", "listenbrainz:weekly-jams", "album:al-0"}, 12, false},
        {"discover failed with nothing kept: no weekly slides, no placeholders", [](auto& s) {
             s.discover.reset();
             // A failure is not a pending load: placeholders are allowed here, but they would
             // announce playlists that aren't coming, so albums fill all the places.
             s.discoverFailed = true;
             s.trending.reset();
             s.placeholdersAllowed = true;
         },
         {"album:al-0"}, 12, false},
        {"discover failed: the last presented list", [](auto& s) {
             s.discover.reset();
             s.discoverFailed = true;
             s.trending.reset();
             s.lastPresented = ListenBrainzDiscoverPlaylists{weekly(QStringLiteral("weekly-jams"), {matched("z", {})})};
         },
         {"listenbrainz:weekly-jams", "album:al-0"}, 12, false},
        {"discover loading: the last resolved list", [](auto& s) {
             // The discover field still holds both playlists from base(). The single expected
             // weekly slide shows that during a load the last resolved list is taken instead of
             // that value.
             s.discoverLoading = true;
             s.trending.reset();
             s.lastResolved = ListenBrainzDiscoverPlaylists{weekly(QStringLiteral("weekly-jams"), {matched("z", {})})};
         },
         {"listenbrainz:weekly-jams", "album:al-0"}, 12, false},
        {"an empty list keeps the last one shown", [](auto& s) {
             // The list is present but empty, and neither loading nor failed. It is handled like a
             // missing one, so the slides shown before stay.
             s.discover = ListenBrainzDiscoverPlaylists();
             s.trending.reset();
             s.lastPresented = ListenBrainzDiscoverPlaylists{weekly(QStringLiteral("weekly-jams"), {matched("z", {})})};
         },
         {"listenbrainz:weekly-jams", "album:al-0"}, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomeRandomShowcaseSources sources = base();
        c.change(sources);
        const HomeRandomShowcaseState state = assembleHomeRandomShowcase(sources);
        EXPECT_EQ(state.loading, c.loading);
        const QStringList got = keys(state);
        EXPECT_EQ(got.size(), c.size);
        EXPECT_EQ(got.mid(0, c.firstKeys.size()), c.firstKeys);
    }

    // A failed album pick is the showcase's error.
    HomeRandomShowcaseSources failed = base();
    // The weekly playlists and the chart are still available, but the error wins over them: the
    // state has no items at all, not a shorter list.
    failed.albums.reset();
    failed.albumsError = std::make_exception_ptr(std::runtime_error("gone"));
    const HomeRandomShowcaseState state = assembleHomeRandomShowcase(failed);
    EXPECT_FALSE(state.loading);
    EXPECT_TRUE(state.error);
    EXPECT_FALSE(state.items);
}

TEST(ShowcaseAssembly, AWeeklyPlaylistWithoutTracksIsLoadingUntilItsMatchingEnds)
{
    HomeRandomShowcaseSources s;
    s.discover = ListenBrainzDiscoverPlaylists{weekly(QStringLiteral("weekly-jams"), {}, false)};
    s.discoverLoading = false;
    s.albums = albums(1);
    s.albumsLoading = false;
    const auto first = assembleHomeRandomShowcase(s);
    // The weekly slide and the one album. This must be an ASSERT, since the lines below read the
    // front item.
    ASSERT_EQ(first.items->size(), 2);
    EXPECT_TRUE(std::get<HomeRandomShowcaseListenBrainz>(first.items->front()).isLoading);
    EXPECT_EQ(std::get<HomeRandomShowcaseListenBrainz>(first.items->front()).title, QStringLiteral("Weekly Jams"));
    // The playlist is still empty; only the end of matching changes. The slide keeps its first
    // place, because std::get would throw if the front item were an album.
    s.discover->front().matchingComplete = true;
    EXPECT_FALSE(std::get<HomeRandomShowcaseListenBrainz>(assembleHomeRandomShowcase(s).items->front()).isLoading);
}

} // namespace
} // namespace tarlo
