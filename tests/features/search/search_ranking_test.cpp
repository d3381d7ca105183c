// Relevance tiers, the merge of local and server results, the catalogue
// boost and the song text score, each against its cases.

#include "database/dao_test_fixture.h"

#include "database/daos/library_dao.h"
#include "features/search/domain/deezer_search_boost.h"
#include "features/search/domain/search_result_ranker.h"
#include "utils/search_text.h"

namespace tarlo {
namespace {

using test::runTask;

Song song(const char* id, const char* title, std::optional<bool> external = std::nullopt, const char* artist = nullptr)
{
    Song s;
    s.id = QLatin1String(id);
    s.title = QString::fromUtf8(title);
    s.isExternal = external;
    if (artist) {
        s.artist = QString::fromUtf8(artist);
    }
    return s;
}

Artist artist(const char* id, const char* name, std::optional<bool> external = std::nullopt)
{
    Artist a;
    a.id = QLatin1String(id);
    a.name = QString::fromUtf8(name);
    a.isExternal = external;
    return a;
}

Album album(const char* id, const char* name, const char* artistName)
{
    Album a;
    a.id = QLatin1String(id);
    a.name = QString::fromUtf8(name);
    if (artistName) {
        a.artist = QString::fromUtf8(artistName);
    }
    return a;
}

template <typename Item>
QStringList idsOf(const QList<Item>& items)
{
    QStringList ids;
    for (const Item& item : items) {
        ids.append(item.id);
    }
    return ids;
}

QString idOfTop(const SearchTopResult& top)
{
    if (const auto* s = std::get_if<TopSongResult>(&top)) {
        return QStringLiteral("song:") + s->song.id;
    }
    if (const auto* a = std::get_if<TopAlbumResult>(&top)) {
        return QStringLiteral("album:") + a->album.id;
    }
    return QStringLiteral("artist:") + std::get<TopArtistResult>(top).artist.id;
}

QStringList topIds(const QList<SearchTopResult>& tops)
{
    QStringList ids;
    for (const SearchTopResult& top : tops) {
        ids.append(idOfTop(top));
    }
    return ids;
}

TEST(SearchRelevanceTierTest, LabelsAgainstQueries)
{
    struct Case {
        const char* label;
        const char* query;
        SearchRelevanceTier tier;
    };
    const Case cases[] = {
        {"Song of Love", "love song", SearchRelevanceTier::tokens},
        {"Song of Love", "love", SearchRelevanceTier::substring},
        {"Love Me Do", "love", SearchRelevanceTier::prefix},
        {"Night Drive", "  night drive  ", SearchRelevanceTier::exact},
        {" Night Drive", "night drive", SearchRelevanceTier::substring}, // the label is not trimmed
        {"Song of Love", "love", SearchRelevanceTier::substring},
        {"Love", "love song", SearchRelevanceTier::other}, // a token is missing
        {"Lovesong", "song", SearchRelevanceTier::substring},
        {"Anything", "   ", SearchRelevanceTier::other},
        {"Song of Love", "love\u00A0song", SearchRelevanceTier::tokens}, // no-break space splits too
        {"Björk", "bjork", SearchRelevanceTier::exact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " / " + c.query);
        EXPECT_EQ(relevanceTierOf(QString::fromUtf8(c.label), QString::fromUtf8(c.query)), c.tier);
        // The folded-once form agrees.
        EXPECT_EQ(relevanceTierOfKeys(searchLabelKey(QString::fromUtf8(c.label)), searchQueryKey(QString::fromUtf8(c.query))),
                  c.tier);
    }
}

TEST(SearchRankingTest, EqualTiersFollowPopularityThenSourceThenInputOrder)
{
    SearchResult3 all;
    all.songs = {song("ext-1", "Blue"), song("a", "Blue", true), song("b", "Blue")};
    // An empty query: every item is "other"; on-server first, then input order.
    EXPECT_EQ(idsOf(all.rankedWith(QStringLiteral(" ")).songs), (QStringList{"b", "ext-1", "a"}));
    // One id in the map: it comes first, whatever its value.
    SearchPopularity popularity;
    popularity.songs.insert(QStringLiteral("a"), 1000000);
    EXPECT_EQ(idsOf(all.rankedWith(QStringLiteral("blue"), popularity).songs), (QStringList{"a", "b", "ext-1"}));
}

TEST(SearchMergeTest, LocalItemsKeepTheirPlaceAndFieldsTheServerLendsItsFlag)
{
    SearchResult3 local;
    local.songs = {song("s1", "Local Title"), song("s2", "Second", true), song("s1", "Duplicate")};
    SearchResult3 server;
    server.songs = {song("s3", "Server Only"), song("s1", "Server Title", true), song("s2", "Second"),
                    song("s3", "Server Only again")};
    const auto id = [](const Song& s) { return s.id; };
    const auto combine = [](const Song& l, const Song& s) { return preferServerExternalFlag(l, s); };
    const QList<Song> merged = mergeSearchItems(local.songs, server.songs, id, combine);
    ASSERT_EQ(idsOf(merged), (QStringList{"s1", "s2", "s3"}));
    EXPECT_EQ(merged[0].title, QStringLiteral("Local Title"));
    EXPECT_EQ(merged[0].isExternal, std::optional<bool>(true)) << "the server's flag";
    EXPECT_EQ(merged[1].isExternal, std::optional<bool>(true)) << "no server flag: the local one stays";
    EXPECT_EQ(merged[2].title, QStringLiteral("Server Only"));
    // Ranked afterwards: all equal for an empty query, so the on-server
    // item goes ahead of the two that are now external.
    EXPECT_EQ(idsOf(mergeLocalAndServer(server, local, QString()).songs), (QStringList{"s3", "s1", "s2"}));
}

TEST(SearchMergeTest, NarrowingKeepsOnlyTheFilteredKind)
{
    SearchResult3 result;
    result.artists = {artist("ar", "A")};
    result.albums = {album("al", "B", nullptr)};
    result.songs = {song("so", "C")};
    struct Case {
        std::optional<SearchResultType> filter;
        int artists, albums, songs;
    };
    const Case cases[] = {
        {std::nullopt, 1, 1, 1},
        {SearchResultType::artists, 1, 0, 0},
        {SearchResultType::albums, 0, 1, 0},
        {SearchResultType::songs, 0, 0, 1},
        {SearchResultType::playlists, 0, 0, 0},
        {SearchResultType::radio, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const SearchResult3 narrowed = narrowToFilter(result, c.filter);
        EXPECT_EQ(narrowed.artists.size(), c.artists);
        EXPECT_EQ(narrowed.albums.size(), c.albums);
        EXPECT_EQ(narrowed.songs.size(), c.songs);
    }
}

TEST(SearchCollectionMatchesTest, BestTierFirstThenListOrder)
{
    const QList<Artist> playlists = {artist("1", "Road Trip Mix"), artist("2", "Chill"), artist("3", "Trip"),
                                     artist("4", "My Trip Songs")};
    const FoldedCollection<Artist> folded(playlists, [](const Artist& a) { return a.name; });
    EXPECT_EQ(idsOf(folded.matches(QStringLiteral("trip"))), (QStringList{"3", "1", "4"}));
    EXPECT_TRUE(folded.matches(QStringLiteral("  ")).isEmpty());
    EXPECT_EQ(idsOf(collectionMatchesFor(playlists, [](const Artist& a) { return a.name; }, QStringLiteral("chill"))),
              QStringList{"2"});
}

TEST(DerivativeMarkerTest, KaraokeAndCoverTitles)
{
    struct Case {
        const char* title;
        bool derivative;
    };
    const Case cases[] = {
        {"Song (Karaoke Version)", true},
        {"Song - Cover", true},
        {"Song (Piano Cover)", true},
        {"Song [Acoustic Covers]", true},
        {"Song \u2013 Cover by Someone", true},
        {"In the Style of Queen", true},
        {"Coverage", false},
        {"Cover Me", false}, // "cover" counts only after a bracket or a spaced dash
        {"Song-Cover", false},
        {"Undercover (Live)", false},
        {"Instrumentalist", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasDerivativeMarker(QString::fromUtf8(c.title)), c.derivative) << c.title;
    }
}

DeezerTrack track(qint64 id, const char* title, const char* artistName)
{
    DeezerTrack t;
    t.id = id;
    t.title = QString::fromUtf8(title);
    t.artist.name = QString::fromUtf8(artistName);
    return t;
}

TEST(CatalogBoostTest, ArtistHitsLendTheirPositionAndTheServerArtistHeadsTheRecord)
{
    DeezerSearchHits hits;
    for (const char* name : {"Zero", "One", "Two", "Aurora"}) {
        DeezerArtist a;
        a.id = 10;
        a.name = QLatin1String(name);
        hits.artists.append(a);
    }
    SearchResult3 result;
    result.artists = {artist("ext-deezer-artist-99", "Aurora", true), artist("ar-1", "Aurora")};
    const DeezerSearchBoost boost = buildCatalogBoost(hits, false, QStringLiteral("aurora"), result);
    EXPECT_EQ(boost.popularity.artists.value(QStringLiteral("ar-1")), 3);
    EXPECT_EQ(boost.popularity.artists.value(QStringLiteral("ext-deezer-artist-99")), 3);
    EXPECT_EQ(topIds(boost.topResults), QStringList{"artist:ar-1"});
}

TEST(CatalogBoostTest, OneSongMatchedTwiceKeepsTheBestPositionAndOneRecord)
{
    DeezerSearchHits hits;
    hits.tracks = {track(1, "Neon Road", "Aurora"), track(2, "Other", "Nobody"), track(3, "Neon Road", "Aurora")};
    SearchResult3 result;
    result.songs = {song("s1", "Neon Road", std::nullopt, "Aurora")};
    const DeezerSearchBoost boost = buildCatalogBoost(hits, false, QStringLiteral("neon"), result);
    EXPECT_EQ(boost.popularity.songs.value(QStringLiteral("s1"), -1), 0);
    EXPECT_EQ(topIds(boost.topResults), QStringList{"song:s1"});
}

TEST(CatalogBoostTest, DerivativeTitlesMatchOnlyDerivativeTracks)
{
    SearchResult3 result;
    result.songs = {song("k", "Neon Road (Karaoke Version)", std::nullopt, "Aurora"),
                    song("c", "Neon Road - Cover", std::nullopt, "Aurora"),
                    song("p", "Neon Road (Piano Cover)", std::nullopt, "Aurora")};
    EXPECT_TRUE(matchLibrarySongs(result.songs, track(1, "Neon Road", "Aurora")).isEmpty());
    EXPECT_FALSE(matchLibrarySongs(result.songs, track(2, "Neon Road (Karaoke Version)", "Aurora")).isEmpty());
    // Its own outside copy always matches.
    const QList<Song> own = {song("ext-deezer-song-7", "Totally Different", true)};
    EXPECT_EQ(idsOf(matchLibrarySongs(own, track(7, "Neon Road", "Aurora"))), QStringList{"ext-deezer-song-7"});
    const QList<Song> coverage = {song("cv", "Coverage", std::nullopt, "Aurora")};
    EXPECT_EQ(idsOf(matchLibrarySongs(coverage, track(8, "Coverage", "Aurora"))), QStringList{"cv"});
}

TEST(CatalogBoostTest, AlbumsNeedTheArtistCreditOrTheirOwnOutsideId)
{
    DeezerAlbum hit;
    hit.id = 42;
    hit.title = QStringLiteral("Night Drive");
    DeezerArtist by;
    by.name = QStringLiteral("Aurora");
    hit.artist = by;
    DeezerSearchHits hits;
    hits.albums = {hit};
    SearchResult3 result;
    result.albums = {album("wrong", "Night Drive", "Someone Else"), album("ext-deezer-album-42", "Renamed", nullptr),
                     album("right", "Night Drive (Deluxe)", "Aurora")};
    const DeezerSearchBoost boost = buildCatalogBoost(hits, false, QStringLiteral("night"), result);
    EXPECT_FALSE(boost.popularity.albums.contains(QStringLiteral("wrong")));
    EXPECT_TRUE(boost.popularity.albums.contains(QStringLiteral("ext-deezer-album-42")));
    EXPECT_FALSE(albumArtistMatches(result.albums[0], std::nullopt));
}

TEST(CatalogBoostTest, TopResultsOfAnUnfilteredSearchFollowTheFirstSongsAnchor)
{
    // "Aurora" names an artist and a song.
    DeezerSearchHits hits;
    DeezerArtist a;
    a.id = 1;
    a.name = QStringLiteral("Aurora");
    hits.artists = {a};
    hits.tracks = {track(5, "Aurora", "Aurora")};
    SearchResult3 result;
    result.artists = {artist("ar-1", "Aurora")};
    Song s = song("s1", "Aurora", std::nullopt, "Aurora");
    s.artistId = QStringLiteral("ar-1");
    result.songs = {s};
    const DeezerSearchBoost boost = buildCatalogBoost(hits, true, QStringLiteral("Aurora"), result);
    // The first song's anchor is the song itself (exact): it leads, its
    // artist follows.
    EXPECT_EQ(topIds(boost.topResults), (QStringList{"song:s1", "artist:ar-1"}));

    // The first song's anchor is not among the exact items (neither the song,
    // nor an artist or album of it, is exact): an exact song is preferred to
    // the exact artist ahead of it.
    DeezerSearchHits noAnchor = hits;
    noAnchor.tracks = {track(6, "Borealis", "Other"), track(7, "Aurora", "Someone")};
    SearchResult3 songs = result;
    songs.songs = {song("s0", "Borealis", std::nullopt, "Other"), song("s2", "Aurora", std::nullopt, "Someone")};
    EXPECT_EQ(topIds(buildCatalogBoost(noAnchor, true, QStringLiteral("Aurora"), songs).topResults),
              QStringList{"song:s2"});

    // A query without a title key: the first record leads.
    const DeezerSearchBoost punct = buildCatalogBoost(hits, true, QStringLiteral("?!"), result);
    ASSERT_FALSE(punct.topResults.isEmpty());
    EXPECT_EQ(idOfTop(punct.topResults.first()), QStringLiteral("artist:ar-1"));

    // Filtered: the first three records, no companions.
    const DeezerSearchBoost filtered = buildCatalogBoost(hits, false, QStringLiteral("Aurora"), result);
    EXPECT_EQ(topIds(filtered.topResults), (QStringList{"artist:ar-1", "song:s1"}));
    EXPECT_TRUE(buildCatalogBoost(DeezerSearchHits{}, true, QStringLiteral("x"), result).topResults.isEmpty());
}

TEST(SongTextScoreTest, TheHelloWorldTable)
{
    struct Case {
        const char* query;
        std::optional<int> score;
    };
    const Case cases[] = {
        {"hello world", 0}, {"hello", 10},       {"world", 26},       {"world hello", 51}, {"wrld", 87},
        {"hllwrd", 85},     {"wrld hlo", 119},   {"wd", std::nullopt}, {"hxd", std::nullopt},
    };
    const QString field = QStringLiteral("hello world");
    for (const Case& c : cases) {
        const QString query = QLatin1String(c.query);
        EXPECT_EQ(searchFieldScore(field, query, query.split(QLatin1Char(' '), Qt::SkipEmptyParts)), c.score)
            << c.query;
    }
    EXPECT_EQ(subsequenceScore(QStringLiteral("abcdefghijklmnopqrstuvwxyz"), QStringLiteral("axz")), std::nullopt);
    // The first character's cost is capped at 20.
    EXPECT_EQ(subsequenceScore(QString(40, QLatin1Char('x')) + QStringLiteral("abcdefg"), QStringLiteral("abcdefg")), 20);
    EXPECT_EQ(searchFieldScore(QString(), QStringLiteral("abc"), QStringList{QStringLiteral("abc")}), std::nullopt);
}

class SongTextSearchTest : public test::DaoTest {};

TEST_F(SongTextSearchTest, AnArtistEqualToTheQueryRanksBeforeATitlePrefix)
{
    exec(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('t', 'Aurora Borealis', 'Someone'), "
                        "('a', 'Zebra', 'Aurora')"));
    const QList<SongsTableData> found = runTask(LibraryDao(*db_).searchSongsByText(QStringLiteral("aurora"), 80));
    QStringList ids;
    for (const SongsTableData& row : found) {
        ids.append(row.id);
    }
    EXPECT_EQ(ids, (QStringList{"a", "t"}));
}

} // namespace
} // namespace tarlo

#include "features/search/presentation/search_top_results.h"

namespace tarlo {
namespace {

TEST(SearchTopResultViewTest, SubtitlesArtworkAndTheRemoteSentence)
{
    Artist one = artist("ar-1", "Aurora");
    one.albumCount = 1;
    EXPECT_EQ(topViewOf(TopArtistResult{one}).subtitle, QStringLiteral("Artist · 1 album"));
    one.albumCount = 1234;
    EXPECT_EQ(topViewOf(TopArtistResult{one}).subtitle, QStringLiteral("Artist · 1,234 albums"));
    one.albumCount = 0;
    EXPECT_EQ(topViewOf(TopArtistResult{one}).subtitle, QStringLiteral("Artist"));
    // No own cover: the library row's, else nothing for an on-server item.
    const LibraryCoverOf cover = [](const QString& id) -> std::optional<QString> {
        return id == QLatin1String("ar-1") ? std::optional<QString>(QStringLiteral("row-cover")) : std::nullopt;
    };
    EXPECT_EQ(topViewOf(TopArtistResult{one}, cover).artworkId, QStringLiteral("row-cover"));
    EXPECT_FALSE(topViewOf(TopArtistResult{artist("ar-2", "B")}, cover).artworkId.has_value());

    Album outside = album("ext-deezer-album-9", "Night Drive", "Aurora");
    outside.year = 2019;
    const TopResultView view = topViewOf(TopAlbumResult{outside});
    EXPECT_EQ(view.subtitle, QStringLiteral("Album · 2019"));
    EXPECT_EQ(view.artworkId, QStringLiteral("ext-deezer-album-9")) << "an outside album shows by its id";
    EXPECT_FALSE(view.tintable);
    EXPECT_EQ(view.accessibilityLabel,
              QStringLiteral("Night Drive, Album · 2019, Remote source — not in your server library."));

    struct Case {
        std::optional<QString> album;
        std::optional<qint64> duration;
        const char* subtitle;
    };
    const Case cases[] = {
        {std::nullopt, 0, "Song"},
        {QStringLiteral("  "), std::nullopt, "Song"},
        {QStringLiteral("Night Drive"), std::nullopt, "Song · Night Drive"},
        {std::nullopt, 185, "Song · 3:05"},
        {QStringLiteral(" Night Drive "), 185, "Song · Night Drive · 3:05"},
    };
    for (const Case& c : cases) {
        Song s = song("s", "T");
        s.album = c.album;
        s.duration = c.duration;
        EXPECT_EQ(topViewOf(TopSongResult{s}).subtitle, QString::fromUtf8(c.subtitle));
    }
}

TEST(SearchTopResultViewTest, GenreSubtitlesCountPlainly)
{
    EXPECT_EQ(genreResultSubtitle(GenreSummary{QStringLiteral("k"), QStringLiteral("K"), 0, 0}),
              QStringLiteral("No songs • 0 albums"));
    EXPECT_EQ(genreResultSubtitle(GenreSummary{QStringLiteral("k"), QStringLiteral("K"), 1, 1}),
              QStringLiteral("1 song • 1 album"));
    EXPECT_EQ(genreResultSubtitle(GenreSummary{QStringLiteral("k"), QStringLiteral("K"), 1234, 12}),
              QStringLiteral("1234 songs • 12 albums"));
}

} // namespace
} // namespace tarlo
