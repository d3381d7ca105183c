/*
 * Checks the read-only side of LibraryDao: lookups by id, entity kinds, catalogue counts and the
 * queries that choose albums for hydration or verification. Tests seed rows directly, then compare
 * both the returned ids and, where it matters, the number of statements in the recorder. The
 * recorder has to be cleared between seeding and the call, or the seeding statements would be
 * counted as well.
 */
#include "database/daos/library_dao_fixture.h"
#include "database/tables/database_tables.h"

namespace tarlo {
namespace {

using test::runTask;

class LibraryDaoLookupsTest : public test::LibraryDaoTest {
protected:
    // Keeps row order and repeats, so comparing the result with a list also checks the order of
    // the lookup.
    QStringList idsOf(const QList<SongsTableData>& rows)
    {
        QStringList ids;
        for (const auto& row : rows) {
            ids.append(row.id);
        }
        return ids;
    }
};

TEST_F(LibraryDaoLookupsTest, SingleLookupsTrimAndSkipBlankIdsWithoutAQuery)
{
    seedSong(QStringLiteral("a"));
    seedAlbum(QStringLiteral("al"));
    seedArtist(QStringLiteral("ar"));
    recorder_->clear();
    EXPECT_FALSE(runTask(dao_->getSongById(QStringLiteral("  "))));
    EXPECT_FALSE(runTask(dao_->getAlbumById(QString())));
    EXPECT_FALSE(runTask(dao_->getArtistById(QStringLiteral("\t"))));
    // Blank ids must be answered before the database is reached. An empty result alone would not
    // show this, because a query for a blank id would find nothing either.
    EXPECT_EQ(recorder_->total(), 0);

    // The stored ids have no spaces, so these succeed only if the argument is trimmed first. A
    // missed lookup makes value() throw and fails the test.
    EXPECT_EQ(runTask(dao_->getSongById(QStringLiteral(" a "))).value().id, QStringLiteral("a"));
    EXPECT_EQ(runTask(dao_->getAlbumById(QStringLiteral("al "))).value().id, QStringLiteral("al"));
    EXPECT_EQ(runTask(dao_->getArtistById(QStringLiteral(" ar"))).value().id, QStringLiteral("ar"));
    EXPECT_FALSE(runTask(dao_->getSongById(QStringLiteral("b"))));
}

TEST_F(LibraryDaoLookupsTest, ListLookupsFollowTheRequestAndKeepRepeats)
{
    seedSong(QStringLiteral("a"));
    seedSong(QStringLiteral("b"));
    // After trimming, the request reads b, a, x, a. The unknown x drops out and the repeated a
    // stays, which gives b, a, a.
    const QStringList asked{QStringLiteral("b"), QStringLiteral(" a"), QStringLiteral("x"), QStringLiteral("a ")};
    EXPECT_EQ(idsOf(runTask(dao_->getSongsByIds(asked))),
              QStringList({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("a")}));
    // The known ids are the ids of those rows, in their order.
    EXPECT_EQ(runTask(dao_->getKnownSongIds(asked)), idsOf(runTask(dao_->getSongsByIds(asked))));

    // An empty list and a list of nothing but blanks must both return without running a statement.
    recorder_->clear();
    EXPECT_TRUE(runTask(dao_->getSongsByIds({})).isEmpty());
    EXPECT_TRUE(runTask(dao_->getSongsByIds({QStringLiteral(" "), QString()})).isEmpty());
    EXPECT_TRUE(runTask(dao_->getKnownSongIds({QStringLiteral(" "), QString()})).isEmpty());
    EXPECT_EQ(recorder_->total(), 0);
}

// A long id list is split over several statements, and the rows must still come back in the order
// of the whole request, not in the order of each statement's result.
TEST_F(LibraryDaoLookupsTest, TwelveHundredAndOneIdsRunThreeStatementsInRequestOrder)
{
    auto seedMany = [](Connection& connection) {
        TableWriter writer(connection);
        for (int i = 0; i < 1201; ++i) {
            // The number is padded to four digits, so 7 becomes s0007; the request below must
            // build its ids the same way.
            writer.insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')),
                                                                     QStringLiteral("t")));
        }
    };
    runTask(db_->write(seedMany));
    QStringList asked;
    for (int i = 1200; i >= 0; --i) {
        // 7 and 1201 share no factor, so i * 7 modulo 1201 visits each id once in a scattered
        // order: i = 1200 gives 8400 % 1201 = 1194, then 1199 gives 1187. A result in table or id
        // order would not match.
        asked.append(QStringLiteral("s%1").arg((i * 7) % 1201, 4, 10, QLatin1Char('0')));
    }
    recorder_->clear();
    const auto rows = runTask(dao_->getSongsByIds(asked));
    EXPECT_EQ(recorder_->count(QStringLiteral("SELECT * FROM songs")), 3);
    EXPECT_EQ(idsOf(rows), asked);
    QStringList withUnknown = asked;
    // An unknown id in the middle of the request must vanish without shifting its neighbours, so
    // the expected list is the request without it.
    withUnknown.insert(600, QStringLiteral("unknown"));
    EXPECT_EQ(runTask(dao_->getKnownSongIds(withUnknown)), asked);

    QStringList albums;
    for (int i = 0; i < 1200; ++i) {
        albums.append(QStringLiteral("none%1").arg(i));
    }
    recorder_->clear();
    EXPECT_TRUE(runTask(dao_->getAlbumsByIds(albums)).isEmpty());
    // With full slices, 1200 ids in three statements rule out a slice of 600, which would need
    // two, and 1201 ids in three rule out a slice of 400, which would need four.
    EXPECT_EQ(recorder_->count(QStringLiteral("SELECT * FROM albums")), 3);
}

TEST_F(LibraryDaoLookupsTest, ServerDeletedSongsAreLeftOutOnlyWhenAsked)
{
    SongsTableCompanion gone;
    gone.serverDeletedAt = std::optional(at(5000));
    seedSong(QStringLiteral("gone"), gone);
    seedSong(QStringLiteral("here"));
    const QStringList both{QStringLiteral("gone"), QStringLiteral("here")};
    EXPECT_EQ(idsOf(runTask(dao_->getSongsByIds(both))), both);
    // The second argument set to false drops rows that carry serverDeletedAt. Left at its default
    // it keeps them, as getKnownSongIds and getSongById do.
    EXPECT_EQ(idsOf(runTask(dao_->getSongsByIds(both, false))), QStringList{QStringLiteral("here")});
    EXPECT_EQ(runTask(dao_->getKnownSongIds(both)), both);
    EXPECT_TRUE(runTask(dao_->getSongById(QStringLiteral("gone"))));
}

TEST_F(LibraryDaoLookupsTest, CatalogueArtistIdsLeaveOutProvisionalOnes)
{
    ArtistsTableCompanion provisional;
    provisional.isProvisional = true;
    ArtistsTableCompanion external;
    external.isExternal = true;
    seedArtist(QStringLiteral("p"), provisional);
    seedArtist(QStringLiteral("e"), external);
    seedArtist(QStringLiteral("c"));
    // External artists still count as catalogue artists; only the provisional one is left out. The
    // result is a set, so no order is promised.
    EXPECT_EQ(runTask(dao_->getAllArtistIds()), (QSet<QString>{QStringLiteral("e"), QStringLiteral("c")}));
}

TEST_F(LibraryDaoLookupsTest, UnknownEntityKindIsAnArgumentErrorForType)
{
    try {
        LibraryDao::entityTableFor(QStringLiteral("playlist"));
        // Without this line, a call that returned normally would let the test pass with no error
        // seen.
        FAIL() << "no error";
    } catch (const LibraryArgumentException& e) {
        EXPECT_EQ(e.argumentName(), QStringLiteral("type"));
        EXPECT_EQ(e.value(), QStringLiteral("playlist"));
    }
    EXPECT_THROW(runTask(dao_->getStarredIds(QStringLiteral("playlist"))), LibraryArgumentException);
    EXPECT_EQ(LibraryDao::entityTableFor(QStringLiteral("album")), CatalogKind::album);
}

TEST_F(LibraryDaoLookupsTest, CountsAndHydrationReads)
{
    // An empty database must give the default-constructed counts.
    EXPECT_EQ(runTask(dao_->getCatalogCounts()), LibraryCatalogCounts{});

    AlbumsTableCompanion hydrated;
    hydrated.songsHydrated = true;
    AlbumsTableCompanion external;
    external.isExternal = true;
    seedAlbum(QStringLiteral("u1"));
    seedAlbum(QStringLiteral("u2"));
    seedAlbum(QStringLiteral("ext"), external);
    seedAlbum(QStringLiteral("h-never"), hydrated);
    // The companion is reused, so songsHydrated stays set and only the verification time changes
    // from one album to the next.
    hydrated.songsVerifiedAt = std::optional(at(100));
    seedAlbum(QStringLiteral("h-old"), hydrated);
    hydrated.songsVerifiedAt = std::optional(at(200));
    seedAlbum(QStringLiteral("h-cutoff"), hydrated);
    hydrated.songsVerifiedAt = std::optional(at(300));
    seedAlbum(QStringLiteral("h-new"), hydrated);

    // The external album is not hydrated either, yet it is left out of both the list and the
    // count.
    EXPECT_EQ(runTask(dao_->getUnhydratedAlbumIds()), QStringList({QStringLiteral("u1"), QStringLiteral("u2")}));
    EXPECT_EQ(runTask(dao_->countUnhydratedAlbums()), 2);
    // The cutoff is inclusive: 200 is due at 200 while 300 is not. An album never verified is due
    // as well, but unhydrated albums are not.
    EXPECT_EQ(runTask(dao_->getAlbumsDueForVerification(at(200))),
              QStringList({QStringLiteral("h-never"), QStringLiteral("h-old"), QStringLiteral("h-cutoff")}));

    const QStringList among{QStringLiteral("u2"), QStringLiteral("ext"), QStringLiteral(" u1"), QStringLiteral("u2")};
    struct Case {
        int limit;
        QStringList expected;
    };
    // A limit of 0 still gives one album, the same as 1. With room for more, the repeated u2
    // appears once, " u1" is trimmed, ext is dropped and the request order is kept.
    const Case cases[] = {{0, {QStringLiteral("u2")}},
                          {1, {QStringLiteral("u2")}},
                          {1000, {QStringLiteral("u2"), QStringLiteral("u1")}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        QStringList found;
        for (const auto& row : runTask(dao_->getUnhydratedAlbumsAmong(among, c.limit))) {
            found.append(row.id);
        }
        EXPECT_EQ(found, c.expected);
    }

    SongsTableCompanion inAlbum;
    inAlbum.albumId = std::optional<QString>(QStringLiteral("u1"));
    seedSong(QStringLiteral("visible"), inAlbum);
    // Flags stay on the companion until reassigned: the second song is provisional and external,
    // the third only provisional, and the fourth has neither flag but a deletion time.
    inAlbum.isProvisional = true;
    inAlbum.isExternal = true;
    seedSong(QStringLiteral("external"), inAlbum);
    inAlbum.isExternal = false;
    seedSong(QStringLiteral("provisional"), inAlbum);
    inAlbum.isProvisional = false;
    inAlbum.serverDeletedAt = std::optional(at(1));
    seedSong(QStringLiteral("deleted"), inAlbum);
    // Two of the four songs seeded under u1 count here, while the catalogue totals below take in
    // all four songs and also the external album among the seven.
    EXPECT_EQ(runTask(dao_->countAlbumSongs(QStringLiteral("u1"))), 2);
    EXPECT_EQ(runTask(dao_->getCatalogCounts()), (LibraryCatalogCounts{0, 7, 4}));

    AlbumsTableCompanion counted;
    counted.songCount = std::optional<qint64>(12);
    seedAlbum(QStringLiteral("counted"), counted);
    const auto counts = runTask(dao_->getAlbumSongCounts({QStringLiteral(" counted"), QStringLiteral("u1"),
                                                          QStringLiteral("missing")}));
    EXPECT_EQ(counts.size(), 2);
    EXPECT_EQ(counts.value(QStringLiteral("counted")), std::optional<qint64>(12));
    // An album without a stored count has an entry holding nullopt, while an unknown id has no
    // entry at all. The fallback 5 tells them apart, as it would be returned if the key were
    // missing.
    EXPECT_EQ(counts.value(QStringLiteral("u1"), 5), std::nullopt);
}

} // namespace
} // namespace tarlo
