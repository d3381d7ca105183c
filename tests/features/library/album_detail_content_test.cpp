/*
 * Checks the free functions that turn an album's rows into what its page shows: whether it has
 * content, which songs a filter leaves, disc headers, the playback list, artist links, text lines
 * and header sizes. The tests build their rows in memory, call these functions directly and
 * compare the results by value, so no database, server or page is needed. Several tests walk a
 * table of cases and print the case on a mismatch. Where rules compete, such as a search against
 * the liked filter, the tables fix which one wins.
 */
#include "features/library/presentation/album_detail_content.h"
#include "features/library/presentation/artist_top_tracks_playlist_view_model.h"

#include "common/app_localizations.h"
#include "providers/library_cells.h"
#include "utils/search_text.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Asks for English by name, so that expected texts such as "1 song" do not depend on the machine's
// language.
const AppLocalizations& english() { return lookupAppLocalizations(QStringLiteral("en")); }

// The title is built from the id, so song "a" is called "Title a" and a search for "neon" misses
// it unless a test replaces the title. Disc and track stay unset by default, and the liked,
// external and duration fields keep the row's own defaults.
SongsTableData song(const QString& id, std::optional<qint64> disc = std::nullopt, std::optional<qint64> track = {})
{
    SongsTableData row;
    row.id = id;
    row.title = QStringLiteral("Title ") + id;
    row.artistName = QStringLiteral("Artist");
    row.discNumber = disc;
    row.track = track;
    return row;
}

// Keeps order and duplicates, so comparing its result checks the sequence as well as the
// membership.
QStringList idsOf(const QList<SongsTableData>& songs)
{
    QStringList ids;
    for (const SongsTableData& row : songs) {
        ids.append(row.id);
    }
    return ids;
}

TEST(AlbumDetailContentTest, RemoteAlbumsCountOnlyWithSongs)
{
    AlbumWithSongs local;
    local.album.id = QStringLiteral("al-1");
    EXPECT_FALSE(isRemoteAlbum(local.album, local.album.id));
    EXPECT_TRUE(albumHasContent(local, local.album.id)) << "a library album without songs still has content";
    EXPECT_FALSE(albumHasContent(std::nullopt, local.album.id));

    AlbumWithSongs remote;
    remote.album.id = QStringLiteral("ext-deezer-album-12");
    // With no album row the id alone decides, and neither the leading blank nor the upper case may
    // hide the prefix.
    EXPECT_TRUE(isRemoteAlbum(std::nullopt, QStringLiteral(" EXT-deezer-album-12")));
    EXPECT_TRUE(isRemoteAlbum(std::nullopt, QStringLiteral("pl-deezer-3")));
    // The same remote row changes its answer once one song is added: a bare remote row is not yet
    // something to show.
    EXPECT_FALSE(albumHasContent(remote, remote.album.id));
    remote.songs.append(song(QStringLiteral("s1")));
    EXPECT_TRUE(albumHasContent(remote, remote.album.id));

    AlbumsTableData flagged;
    flagged.id = QStringLiteral("al-2");
    // The id looks like a library id here, so the flag alone has to make the album remote.
    flagged.isExternal = true;
    EXPECT_TRUE(isRemoteAlbum(flagged, flagged.id));
}

TEST(AlbumDetailContentTest, TypedTextWinsOverTheFieldWhenItSaysSomething)
{
    EXPECT_EQ(activeAlbumQuery(QStringLiteral(" neon "), QStringLiteral("road")), QStringLiteral("neon"));
    // A lone dash holds nothing to search for, so the second text is taken, and it comes back
    // trimmed: " road " gives "road".
    EXPECT_EQ(activeAlbumQuery(QStringLiteral(" - "), QStringLiteral(" road ")), QStringLiteral("road"));
    EXPECT_EQ(activeAlbumQuery(QStringLiteral("!"), QStringLiteral("?")), QString());
}

TEST(AlbumDetailContentTest, FiltersAndTheirEmptyStates)
{
    // Each filter is given exactly one song to find: "b" is liked, "c" is downloaded and is also
    // the one whose title contains "neon". "a" matches no filter.
    QList<SongsTableData> songs{song(QStringLiteral("a")), song(QStringLiteral("b")), song(QStringLiteral("c"))};
    songs[1].starred = QDateTime::currentDateTimeUtc();
    songs[2].title = QStringLiteral("Neon Road");
    const QSet<QString> downloaded{QStringLiteral("c")};

    using Kind = AlbumEmptyState::Kind;
    // The last two rows fix the priority of the messages. Liked and downloaded together leave
    // nothing, since "b" is only liked and "c" only downloaded, and the downloaded message wins.
    // With a query that matches nothing, the search message wins over both filters.
    const struct {
        const char* name;
        QString query;
        bool liked;
        bool downloadedOnly;
        QStringList visible;
        Kind empty;
        QString title;
    } cases[] = {
        {"all", {}, false, false, {"a", "b", "c"}, Kind::none, {}},
        {"liked", {}, true, false, {"b"}, Kind::none, {}},
        {"downloaded", {}, false, true, {"c"}, Kind::none, {}},
        {"search", QStringLiteral("neon"), false, false, {"c"}, Kind::none, {}},
        {"liked and downloaded", {}, true, true, {}, Kind::noDownloaded, QStringLiteral("No Downloaded Content")},
        {"search without match", QStringLiteral("zzz"), true, true, {}, Kind::noResults, {}},
    };
    for (const auto& c : cases) {
        // The filter and the empty state both receive the normalized query, so they agree on
        // whether a search is active.
        const QString q = normalizeSearchText(c.query);
        const QList<SongsTableData> visible =
            visibleAlbumSongs(songs, AlbumSongFilter{q, c.liked, c.downloadedOnly, downloaded});
        EXPECT_EQ(idsOf(visible), c.visible) << c.name;
        const AlbumEmptyState empty = albumEmptyState(!visible.isEmpty(), q, c.liked, c.downloadedOnly);
        EXPECT_EQ(empty.kind, c.empty) << c.name;
        EXPECT_EQ(empty.title, c.title) << c.name;
    }

    // A new list is needed because the one above holds a liked song and would not come out empty
    // under the liked filter.
    QList<SongsTableData> unliked{song(QStringLiteral("a"))};
    EXPECT_TRUE(visibleAlbumSongs(unliked, AlbumSongFilter{{}, true, false, {}}).isEmpty());
    const AlbumEmptyState noLiked = albumEmptyState(false, {}, true, false);
    EXPECT_EQ(noLiked.title, QStringLiteral("No Liked Tracks in This Album"));
    EXPECT_EQ(noLiked.message, QStringLiteral("None of the tracks in this album have been liked yet."));
    // With no query and no filter on, an empty list can only mean that there are no tracks, so the
    // text points to syncing instead of to a filter.
    const AlbumEmptyState noTracks = albumEmptyState(false, {}, false, false);
    EXPECT_EQ(noTracks.title, QStringLiteral("No Tracks for This Album"));
    EXPECT_EQ(noTracks.message, QStringLiteral("Sync your library to load album tracks."));
}

TEST(AlbumDetailContentTest, DiscHeadersFollowTheWholeAlbumNotTheVisibleSongs)
{
    // The values of an item are its kind, the disc, whether it is the first header, and the song's
    // index in the visible list, with -1 for a header. "d" has no disc number and so belongs to
    // disc 1.
    const QList<SongsTableData> album{song("a", 1, 1), song("b", 1, 2), song("c", 2, 1), song("d", std::nullopt, 3)};
    using Item = AlbumRenderItem;
    using K = AlbumRenderItem::Kind;

    // Two discs: a header before each disc's first song; a missing disc is 1.
    const QList<SongsTableData> all{album[0], album[1], album[2]};
    EXPECT_EQ(buildAlbumRenderItems(all, album),
              (QList<Item>{{K::disc, 1, true, -1}, {K::song, 1, false, 0}, {K::song, 1, false, 1},
                           {K::disc, 2, false, -1}, {K::song, 2, false, 2}}));
    // A filter hides disc 1: disc 2 still gets its header, the first one.
    const QList<SongsTableData> second{album[2]};
    // The song index is 0 because it counts within the visible list. In the whole album the same
    // song stands at index 2.
    EXPECT_EQ(buildAlbumRenderItems(second, album), (QList<Item>{{K::disc, 2, true, -1}, {K::song, 2, false, 0}}));
    // One disc, numbers partly missing: no headers at all.
    const QList<SongsTableData> single{song("x", std::nullopt, 1), song("y", 1, 2)};
    EXPECT_EQ(buildAlbumRenderItems(single, single), (QList<Item>{{K::song, 1, false, 0}, {K::song, 1, false, 1}}));
    // Headers come only with songs below them: an empty visible list gives no items, even though
    // the album has two discs.
    EXPECT_TRUE(buildAlbumRenderItems({}, album).isEmpty());
}

TEST(AlbumDetailContentTest, ATapHandsTheListedTracksFromTheTappedOne)
{
    const QList<SongsTableData> album{song("1"), song("2"), song("3"), song("4")};
    const AlbumSongPlayback third = albumSongPlayback(album, album[2]);
    EXPECT_EQ(idsOf(third.songs), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(third.startIndex, 2);

    const QList<SongsTableData> filtered{album[2], album[3]};
    // Song "3" is at index 2 of the album but at index 0 of the filtered list, and the start index
    // must follow the list that is handed over.
    const AlbumSongPlayback first = albumSongPlayback(filtered, album[2]);
    EXPECT_EQ(idsOf(first.songs), (QStringList{"3", "4"}));
    EXPECT_EQ(first.startIndex, 0);

    // Song "1" is not in the filtered list, so there is no index to start from. It is played alone
    // instead of starting some other track.
    const AlbumSongPlayback alone = albumSongPlayback(filtered, album[0]);
    EXPECT_EQ(idsOf(alone.songs), (QStringList{"1"}));
    EXPECT_EQ(alone.startIndex, 0);
}

TEST(AlbumDetailContentTest, ArtistLinksOfTheCredit)
{
    // A credit splits at "feat.", "&" and commas, and each name gets the album's one artist id.
    // "ft" and "with" inside a word do not split. If splitting leaves no name, as with " & ", the
    // credit stays whole. Without an id or a name there is no link, and a stored artist list is
    // used as it is, whatever the credit says.
    const struct {
        const char* name;
        QList<ArtistRef> artists;
        std::optional<QString> artistId;
        std::optional<QString> artistName;
        QList<ArtistRef> links;
    } cases[] = {
        {"featuring",
         {},
         QStringLiteral("A"),
         QStringLiteral("X feat. Y & Z"),
         {{"A", "X"}, {"A", "Y"}, {"A", "Z"}}},
        {"one name with ft inside", {}, QStringLiteral("A"), QStringLiteral("Daft Punk"), {{"A", "Daft Punk"}}},
        {"one name with with inside",
         {},
         QStringLiteral("A"),
         QStringLiteral("Within Temptation"),
         {{"A", "Within Temptation"}}},
        {"comma", {}, QStringLiteral("A"), QStringLiteral("A, B"), {{"A", "A"}, {"A", "B"}}},
        {"separators only", {}, QStringLiteral("A"), QStringLiteral(" & "), {{"A", " & "}}},
        {"no artist id", {}, std::nullopt, QStringLiteral("X"), {}},
        {"no artist name", {}, QStringLiteral("A"), std::nullopt, {}},
        {"stored list wins", {{"B", "Band"}}, QStringLiteral("A"), QStringLiteral("X & Y"), {{"B", "Band"}}},
    };
    for (const auto& c : cases) {
        AlbumsTableData album;
        album.artists = c.artists;
        album.artistId = c.artistId;
        album.artistName = c.artistName;
        EXPECT_EQ(albumArtistLinks(album), c.links) << c.name;
    }
}

TEST(AlbumDetailContentTest, MetadataLineOverAllSongs)
{
    // Makes one row for each duration in seconds. The id is the list's size before the append, so
    // the rows are numbered 0, 1, 2.
    auto timed = [](QList<qint64> seconds) {
        QList<SongsTableData> songs;
        for (qint64 s : seconds) {
            SongsTableData row;
            row.id = QString::number(songs.size());
            row.duration = s;
            songs.append(row);
        }
        return songs;
    };
    // Time is rounded to the nearest minute: 1200 + 1200 + 1170 = 3570 s is 59.5 minutes and shows
    // as "1 hr 0 min", while one second less shows "59 min". 7230 s is 120.5 minutes and gives "2
    // hr 1 min". A total of 59 s is left out instead of being rounded up to a minute, and so is
    // the year 0.
    const struct {
        std::optional<qint64> year;
        QList<qint64> durations;
        const char* line;
    } cases[] = {
        {0, {59}, "1 song"},
        {std::nullopt, {}, "No songs"},
        {1999, {1200, 1200, 1170}, "1999 • 3 songs • 1 hr 0 min"},
        {1999, {1200, 1200, 1169}, "1999 • 3 songs • 59 min"},
        {2001, {60}, "2001 • 1 song • 1 min"},
        {2001, {3600, 3630}, "2001 • 2 songs • 2 hr 1 min"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(albumMetadataLine(c.year, timed(c.durations), english()), QString::fromUtf8(c.line)) << c.line;
    }
    // A song without a duration still counts as a song, but the line then has no time part.
    SongsTableData untimed;
    untimed.id = QStringLiteral("u");
    EXPECT_EQ(albumMetadataLine(2020, {untimed}, english()), QStringLiteral("2020 • 1 song"));
}

TEST(AlbumDetailContentTest, GenresOfTheLibrarySongsOnly)
{
    // "Hip-Hop" and "hip hop" count as one genre, shown in the first spelling. "Polka" is named
    // three times but only by an external song, so it must not appear.
    SongsTableData a = song("a");
    a.genres = QStringList{"Hip-Hop", "Jazz"};
    SongsTableData b = song("b");
    b.genres = QStringList{"hip hop", "Hip-Hop"};
    SongsTableData outside = song("c");
    outside.isExternal = true;
    outside.genres = QStringList{"Polka", "Polka", "Polka"};
    EXPECT_EQ(albumGenreNames({a, b, outside}), (QStringList{"Hip-Hop", "Jazz"}));
}

TEST(AlbumDetailContentTest, AboutShowsPlainNotesAndOnlyWebLinks)
{
    // A tag leaves a blank behind, which is why "live" and "&loud" stay apart, while the decoded
    // entity adds none. Runs of blanks and line breaks shrink to one blank, and the ends are
    // trimmed.
    EXPECT_EQ(cleanAlbumNotes(QStringLiteral("<p>Recorded <b>live</b>&amp;loud</p>\n\n  <a href=\"x\">more</a>")),
              QStringLiteral("Recorded live &loud more"));
    EXPECT_EQ(cleanAlbumNotes(QStringLiteral("<p> </p><br/>\n")), QString()) << "mark-up only counts as empty";

    const QString mbid = QStringLiteral("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
    // A MusicBrainz id with a trailing blank gives no link at all, whereas a Last.fm address with
    // one is kept exactly as stored. A Last.fm value needs a web scheme and a host to be shown.
    // When nothing usable remains, the result equals an empty AlbumAbout and the section stays
    // hidden.
    const struct {
        const char* name;
        AlbumInfo info;
        AlbumAbout about;
        bool visible;
    } cases[] = {
        {"nothing", AlbumInfo{}, AlbumAbout{}, false},
        {"mark-up only notes", AlbumInfo{.notes = QStringLiteral("<br/> <i></i>")}, AlbumAbout{}, false},
        {"musicbrainz", AlbumInfo{.musicBrainzId = mbid},
         AlbumAbout{{}, {}, QStringLiteral("https://musicbrainz.org/release-group/") + mbid}, true},
        {"musicbrainz with a blank", AlbumInfo{.musicBrainzId = mbid + QLatin1Char(' ')}, AlbumAbout{}, false},
        {"last.fm as stored", AlbumInfo{.lastFmUrl = QStringLiteral("https://www.last.fm/music/X/Y ")},
         AlbumAbout{{}, QStringLiteral("https://www.last.fm/music/X/Y "), {}}, true},
        {"last.fm of another scheme", AlbumInfo{.lastFmUrl = QStringLiteral("file:///etc/passwd")}, AlbumAbout{}, false},
        {"last.fm script", AlbumInfo{.lastFmUrl = QStringLiteral("javascript:alert(1)")}, AlbumAbout{}, false},
        {"last.fm without host", AlbumInfo{.lastFmUrl = QStringLiteral("https:///music")}, AlbumAbout{}, false},
        {"last.fm blank", AlbumInfo{.lastFmUrl = QStringLiteral("  ")}, AlbumAbout{}, false},
    };
    for (const auto& c : cases) {
        const AlbumAbout about = albumAboutOf(c.info);
        EXPECT_EQ(about, c.about) << c.name;
        EXPECT_EQ(about.visible(), c.visible) << c.name;
    }
    EXPECT_FALSE(albumAboutOf(std::nullopt).visible());
}

TEST(AlbumDetailContentTest, HeroTagOfTheOpenerElseThePagesOwn)
{
    EXPECT_EQ(albumHeroTag(QStringLiteral("card-7"), QStringLiteral("al-1"), true), QStringLiteral("card-7"));
    // A blank tag counts as no tag. The last argument then chooses between the two prefixes, so
    // the same album id yields two different tags.
    EXPECT_EQ(albumHeroTag(QStringLiteral("  "), QStringLiteral("al-1"), true),
              QStringLiteral("cover_art_album_detail_al-1"));
    EXPECT_EQ(albumHeroTag(std::nullopt, QStringLiteral("al-1"), false), QStringLiteral("cover_art_album_al-1"));
}

TEST(AlbumDetailContentTest, TheDesktopHeaderShrinksWithCompactAndShortWindows)
{
    struct Case {
        const char* name;
        double windowWidth;
        double windowHeight;
        double headerWidth;
        AlbumDesktopHeaderMetrics metrics;
    };
    // Height is judged first: 759 is still short and 960 is already tall. Below the short limit
    // the width changes nothing, so 1280 by 700 and 900 by 759 share one result. In a tall window,
    // a width of 1000 is compact and 1008 is not. At regular height, a header 899 wide is too
    // narrow for the actions beside it.
    const Case cases[] = {
        {"tall", 1280, 1000, 1100, {260, 28, 3, 10, false, 20, 0, false, false}},
        {"tall and compact", 1000, 1000, 900, {208, 20, 3, 8, false, 16, 0, false, true}},
        {"regular, wide: actions beside", 1280, 800, 1100, {200, 28, 3, 10, true, 16, 640, false, false}},
        {"regular, narrow header", 1280, 800, 899, {200, 28, 3, 10, false, 20, 0, false, false}},
        {"short", 1280, 700, 850, {140, 16, 2, 4, false, 8, 0, true, true}},
        {"short and compact", 900, 759, 700, {140, 16, 2, 4, false, 8, 0, true, true}},
        {"just tall", 1008, 960, 1000, {260, 28, 3, 10, false, 20, 0, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(albumDesktopHeaderMetrics(c.windowWidth, c.windowHeight, c.headerWidth), c.metrics) << c.name;
    }
}

TEST(AlbumDetailContentTest, TheRankedPagesHeaderFollowsTheWindowsHeight)
{
    // The pairs 759/760 and 959/960 sit on both sides of each limit, so a limit moved by one pixel
    // fails here.
    const struct {
        double height;
        RankedHeaderMetrics metrics;
    } cases[] = {
        {700, {140, 16, 12, 12}}, {759, {140, 16, 12, 12}}, {760, {200, 28, 24, 20}},
        {959, {200, 28, 24, 20}}, {960, {260, 28, 24, 20}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rankedHeaderMetrics(c.height), c.metrics) << c.height;
    }
}

} // namespace
} // namespace tarlo
