/*
 * Feeds hand-built track rows and related-artist records to the view helpers and compares the
 * plain values they return. The builders derive song id and cover id from the rank, so a result
 * can be traced back to its row by number. One group of tests follows the rows through filtering,
 * collapsing and playback; another covers captions, links and listener counts. The last test
 * merges related artists with the library rows found for them.
 */
#include "features/library/presentation/artist_top_tracks_view.h"
#include "providers/artist_catalogue_cells.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The cover stays unset when the argument is empty, so a song without artwork is distinct from one
// holding an empty cover id.
Song songOf(const QString& id, const QString& cover = {})
{
    Song song;
    song.id = id;
    song.title = id;
    if (!cover.isEmpty()) {
        song.coverArt = cover;
    }
    return song;
}

// With matched false the song stays unset, which is how a ranked title absent from the library is
// represented. Otherwise rank 4 gives song "s4" with cover "c4".
ResolvedArtistTopTrack track(qint64 rank, const QString& title, bool matched = true,
                             ArtistTopTrackSource source = ArtistTopTrackSource::deezer)
{
    ResolvedArtistTopTrack row;
    row.rank = rank;
    row.title = title;
    row.artist = QStringLiteral("Band");
    row.source = source;
    if (matched) {
        row.song = songOf(QStringLiteral("s%1").arg(rank), QStringLiteral("c%1").arg(rank));
    }
    return row;
}

// Ranks start at 1 while list positions start at 0, so position 4 holds rank 5. The filter test
// depends on this offset.
QList<ResolvedArtistTopTrack> tracks(int count)
{
    QList<ResolvedArtistTopTrack> list;
    for (int i = 1; i <= count; ++i) {
        list.append(track(i, QStringLiteral("Song %1").arg(i)));
    }
    return list;
}

TEST(ArtistTopTracksViewTest, RowsAndToggleByLengthFilterAndExpansion)
{
    struct Case {
        int visible;
        bool filtering;
        bool expanded;
        int rows;
        QString toggle;
    };
    // Five rows is the collapsed size. Six visible tracks show five plus "Show More", while
    // exactly five have nothing to hide and so get no label.
    const QList<Case> cases = {
        {6, false, false, 5, QStringLiteral("Show More")},
        {6, false, true, 6, QStringLiteral("Show Less")},
        {5, false, false, 5, QString()},
        {10, false, true, 10, QStringLiteral("Show Less")},
        // Filtering lists every match and never offers the toggle.
        {8, true, false, 8, QString()},
    };
    for (const Case& c : cases) {
        const TopTracksListView view = topTracksListView(tracks(c.visible), c.filtering, c.expanded);
        EXPECT_EQ(view.rows.size(), c.rows) << c.visible << c.filtering << c.expanded;
        // A missing label becomes a null string here, so an empty toggle in the table means that
        // no button is offered.
        EXPECT_EQ(view.toggleLabel.value_or(QString()), c.toggle) << c.visible << c.filtering << c.expanded;
    }
}

TEST(ArtistTopTracksViewTest, FilterKeepsMatchedTitlesOnly)
{
    QList<ResolvedArtistTopTrack> list = tracks(8);
    // Positions 1, 4 and 6 carry ranks 2, 5 and 7, the ranks expected below. Rank 9 also has "Sky"
    // in its title but no song, so it proves that the match to a song is required as well.
    list[1].title = QStringLiteral("Blue Sky");
    list[4].title = QStringLiteral("Sky High");
    list[6].title = QStringLiteral("Skyline");
    list.append(track(9, QStringLiteral("Sky Unmatched"), false));

    QList<qint64> ranks;
    // The query loses its outer spaces and ignores case, then may match anywhere in the title:
    // "Blue Sky" at the end, "Skyline" at the start. Rows keep their original rank and order.
    for (const ResolvedArtistTopTrack& row : filterTopTracks(list, QStringLiteral("  SKY "))) {
        ranks.append(row.rank);
    }
    EXPECT_EQ(ranks, (QList<qint64>{2, 5, 7}));
    // No query: every matched track, never an unmatched one.
    EXPECT_EQ(filterTopTracks(list, QString()).size(), 8);
    EXPECT_TRUE(filterTopTracks(list, QStringLiteral("nothing")).isEmpty());
}

TEST(ArtistTopTracksViewTest, SourceCaption)
{
    const auto deezer = track(1, QStringLiteral("a"));
    const auto lastFm = track(2, QStringLiteral("b"), true, ArtistTopTrackSource::lastFm);
    EXPECT_EQ(topTracksSourceCaption({deezer}), QStringLiteral("From Deezer"));
    EXPECT_EQ(topTracksSourceCaption({lastFm}), QStringLiteral("From Last.fm"));
    EXPECT_EQ(topTracksSourceCaption({deezer, lastFm}), QStringLiteral("From Deezer and Last.fm"));
    EXPECT_EQ(topTracksSourceCaption({}), QString());
    EXPECT_FALSE(topTracksFromLastFm({deezer}));
    // Outer spaces are trimmed before encoding, while the inner ones become %20. The slash must
    // become %2F, or the name would split into two path segments. FullyEncoded keeps toString from
    // showing the decoded form.
    EXPECT_EQ(lastFmArtistPageUrl(QStringLiteral(" AC/DC & Co ")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://www.last.fm/music/AC%2FDC%20%26%20Co"));
}

TEST(ArtistTopTracksViewTest, ListenerCounts)
{
    // Thousands are shown whole and millions with one decimal. The unit is picked before rounding:
    // 999600 is below a million, so 999.6 rounds to "1000K" and not to "1.0M". The exact half 1.25
    // rounds up to 1.3.
    const QList<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("0 listeners")},           {999, QStringLiteral("999 listeners")},
        {1000, QStringLiteral("1K listeners")},       {999600, QStringLiteral("1000K listeners")},
        {1260000, QStringLiteral("1.3M listeners")},  {1240000, QStringLiteral("1.2M listeners")},
        {1250000, QStringLiteral("1.3M listeners")},  {12000000, QStringLiteral("12.0M listeners")},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(formatListenerCount(count), text) << count;
    }
}

TEST(ArtistTopTracksViewTest, TappedTrackPlaysWithinTheMatchedRows)
{
    // Ten ranked rows with songs on rows 1, 4 and 9.
    QList<ResolvedArtistTopTrack> rows;
    for (int i = 1; i <= 10; ++i) {
        rows.append(track(i, QStringLiteral("T%1").arg(i), i == 1 || i == 4 || i == 9));
    }
    const RankedPlaylistSongs ranked = rankedPlaylistSongs(rows);
    ASSERT_EQ(ranked.playable.size(), 3);
    // rowToSong is indexed by zero-based row and gives a position in playable. Row 3 holds rank 4,
    // the second row with a song, hence 1. Row 4 holds rank 5, which has no song, hence empty.
    EXPECT_EQ(ranked.rowToSong.at(3), 1);
    EXPECT_FALSE(ranked.rowToSong.at(4).has_value());
    EXPECT_EQ(ranked.coverArtIds, (QStringList{QStringLiteral("c1"), QStringLiteral("c4"), QStringLiteral("c9")}));

    const TopTrackPlayList list = topTrackPlayList(rows.at(3), filterTopTracks(rows, QString()));
    ASSERT_EQ(list.songs.size(), 3);
    // The index counts within the playable songs, not the ranked rows: the tapped row is at
    // position 3, yet its song is at position 1 of s1, s4, s9.
    EXPECT_EQ(list.index, 1);
    EXPECT_EQ(list.songs.at(1).id, QStringLiteral("s4"));

    // A tapped track that is not among the visible ones plays alone.
    const TopTrackPlayList alone = topTrackPlayList(track(20, QStringLiteral("Elsewhere")), rows.mid(0, 1));
    ASSERT_EQ(alone.songs.size(), 1);
    EXPECT_EQ(alone.songs.first().id, QStringLiteral("s20"));
    EXPECT_EQ(alone.index, 0);
}

TEST(ArtistTopTracksViewTest, ThisIsTitle)
{
    EXPECT_EQ(thisIsArtistTitle(QStringLiteral("Zed")), QStringLiteral("This Is Zed"));
}

DeezerArtist related(qint64 id, const QString& name, std::optional<QString> xl = std::nullopt,
                     std::optional<QString> big = std::nullopt)
{
    DeezerArtist artist;
    artist.id = id;
    artist.name = name;
    artist.pictureXl = std::move(xl);
    artist.pictureBig = std::move(big);
    return artist;
}

ArtistsTableData libraryArtist(const QString& id, const QString& name)
{
    ArtistsTableData row;
    row.id = id;
    row.name = name;
    // The cover id is built from the artist id, so the merge test can tell library artwork from a
    // picture URL.
    row.coverArt = QStringLiteral("cover-") + id;
    return row;
}

TEST(FansAlsoLikeTest, MatchedFirstSelfAndRepeatsDropped)
{
    // Both halves of the key matter: "ZED" is dropped by comparing names, "Zed Alias" because it
    // resolves to the id "ar-zed".
    const ArtistDetailScreenKey key{QStringLiteral("ar-zed"), QStringLiteral("Zed")};
    const QList<DeezerArtist> list = {
        related(1, QStringLiteral("Outsider"), std::nullopt, QStringLiteral("https://img/big")),
        related(2, QStringLiteral("ZED")),               // the artist itself by its key
        related(3, QStringLiteral("Known")),
        related(4, QStringLiteral("Zed Alias")),         // resolves to this very artist
        related(0, QStringLiteral("No Id"), QStringLiteral("https://img/xl"), QStringLiteral("https://img/big")),
        related(5, QStringLiteral("known")),             // same key as "Known"
        related(6, QStringLiteral("   ")),
    };
    // Entries are keyed by normalised name. A name without an entry, such as "Outsider", counts as
    // not being in the library and keeps its Deezer data.
    QHash<QString, ArtistsTableData> resolved;
    resolved.insert(normalizeMetadata(QStringLiteral("Known")), libraryArtist(QStringLiteral("ar-k"), QStringLiteral("Known")));
    resolved.insert(normalizeMetadata(QStringLiteral("Zed Alias")), libraryArtist(QStringLiteral("ar-zed"), QStringLiteral("Zed")));

    const QList<SimilarArtistEntry> entries = mergeFansAlsoLike(key, list, resolved);
    // Seven inputs leave three: two are the artist itself, one is a repeat and one has a blank
    // name. "Known" moves to the front because it is matched; the unmatched two keep their order.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).name, QStringLiteral("Known"));
    EXPECT_EQ(entries.at(0).artistId, QStringLiteral("ar-k"));
    EXPECT_EQ(entries.at(0).coverArtId, QStringLiteral("cover-ar-k"));
    // A matched entry carries the library id instead of the Deezer one.
    EXPECT_FALSE(entries.at(0).deezerArtistId);
    EXPECT_EQ(entries.at(1).name, QStringLiteral("Outsider"));
    EXPECT_EQ(entries.at(1).deezerArtistId, 1);
    EXPECT_EQ(entries.at(1).imageUrl, QStringLiteral("https://img/big"));
    EXPECT_EQ(entries.at(2).name, QStringLiteral("No Id"));
    // An id of 0 is treated as no id, but the entry stays, as it still has a name. Its picture is
    // the xl one, which is preferred over big when both are present.
    EXPECT_FALSE(entries.at(2).deezerArtistId);
    EXPECT_EQ(entries.at(2).imageUrl, QStringLiteral("https://img/xl"));
}

} // namespace
} // namespace tarlo
