/*
 * Checks the album queries of the DAO against small seeded libraries: sort orders and paging,
 * counts, liked albums, year order, matching by artist, and the per-album watches. Each test seeds
 * rows through the fixture's helpers or plain SQL, then reads them back with a one-shot task or a
 * live watch wrapped in CountedWatch. Tests of live updates note the run count before they write,
 * to tell a rerun from the first result. Lists are compared as ids in sequence, so a wrong order
 * fails just as a wrong row does.
 */
#include "database/daos/library_dao_fixture.h"
#include "database/daos/library_dao_watch_support.h"

namespace tarlo {
namespace {

using test::CountedWatch;
using test::idsOf;
using test::runTask;

class LibraryDaoAlbumsTest : public test::LibraryDaoTest {
protected:
    struct AlbumSeed {
        const char* id;
        const char* name;
        std::optional<qint64> year;
        const char* artistName;
        std::optional<qint64> rank;
        std::optional<qint64> createdAt;
    };

    // Seeds six catalogue albums with gaps and ties in year, artist, rank and creation time, plus
    // two albums that must stay out of the lists. a0 is inserted last, so a result in insertion
    // order matches none of the expected lists.
    void seedSortFixture()
    {
        const AlbumSeed seeds[] = {
            {"a1", "alpha", 2001, "beta", std::nullopt, 500},
            {"a2", "Zulu", 1999, "Alpha", 2, std::nullopt},
            {"a3", "Zulu", std::nullopt, nullptr, 1, 100},
            {"a4", "mid", 2010, "alpha", std::nullopt, std::nullopt},
            {"a5", "Bravo", 2001, "beta", std::nullopt, 900},
            {"a0", "Able", 2001, "beta", std::nullopt, std::nullopt},
        };
        for (const AlbumSeed& s : seeds) {
            AlbumsTableCompanion c;
            c.name = QString::fromLatin1(s.name);
            c.year = s.year;
            // A null pointer has to become nullopt here. Passing it to fromLatin1 would give an
            // optional that holds a null string, which is not the same as an album without an
            // artist name.
            c.artistName = s.artistName ? std::optional(QString::fromLatin1(s.artistName)) : std::nullopt;
            c.recentlyAddedRank = s.rank;
            c.serverCreatedAt = s.createdAt ? std::optional(at(*s.createdAt)) : std::nullopt;
            seedAlbum(QString::fromLatin1(s.id), c);
        }
        // Never in a catalogue list, whatever their order keys.
        AlbumsTableCompanion provisional;
        provisional.isProvisional = true;
        // Rank 0 would come before the rank 1 of a3, so a provisional album that slips through
        // shows up at the head of the recentlyAdded list.
        provisional.recentlyAddedRank = qint64(0);
        seedAlbum(QStringLiteral("p"), provisional);
        AlbumsTableCompanion external;
        external.isExternal = true;
        // "AAA" sorts before "Able", so an external album that slips through would lead the list
        // by name.
        external.name = QStringLiteral("AAA");
        seedAlbum(QStringLiteral("x"), external);
    }
};

TEST_F(LibraryDaoAlbumsTest, SortOrdersListCatalogueAlbumsInTheirOrder)
{
    seedSortFixture();
    struct Case {
        AlbumSortOrder sort;
        const char* text;
        QStringList expected;
    };
    // In recentlyAdded, a3 (rank 1) and a2 (rank 2) lead, then a5 (900) and a1 (500) by creation
    // time, then a0 "Able" and a4 "mid", which have neither key. By name, capitals sort ahead of
    // small letters, so "Zulu" precedes "alpha". By artist, the three "beta" albums share the year
    // 2001 and follow their names: "Able", "Bravo", "alpha".
    const Case cases[] = {
        // Ranked first by rank, then newest creation time, then by name.
        {AlbumSortOrder::recentlyAdded, "AlbumSortOrder.recentlyAdded", {"a3", "a2", "a5", "a1", "a0", "a4"}},
        // No year last; equal years by name (capitals first), then id.
        {AlbumSortOrder::newest, "AlbumSortOrder.newest", {"a4", "a0", "a5", "a1", "a2", "a3"}},
        {AlbumSortOrder::name, "AlbumSortOrder.name", {"a0", "a5", "a2", "a3", "a1", "a4"}},
        // No artist name first; "Alpha" before "alpha" before "beta".
        {AlbumSortOrder::artist, "AlbumSortOrder.artist", {"a3", "a2", "a4", "a0", "a5", "a1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(albumSortOrderText(c.sort), QLatin1String(c.text));
        CountedWatch all(dao_->watchAlbums(c.sort));
        EXPECT_EQ(idsOf(all.first()), c.expected);
        // A page must be the start of the full list under the same sort, so the limit has to apply
        // after ordering and filtering.
        CountedWatch page(dao_->watchAlbumsPage(2, c.sort));
        EXPECT_EQ(idsOf(page.first()), c.expected.mid(0, 2));
    }
    // A limit of zero or below still yields one album, the first by name; it means neither an
    // empty page nor an unlimited one.
    for (const int limit : {0, -5}) {
        CountedWatch page(dao_->watchAlbumsPage(limit, AlbumSortOrder::name));
        EXPECT_EQ(idsOf(page.first()), QStringList{QStringLiteral("a0")});
    }
    // The one-shot catalogue read is checked for its members only, so both sides are compared in
    // sorted order.
    QStringList catalogue = idsOf(runTask(dao_->getCatalogAlbums()));
    catalogue.sort();
    EXPECT_EQ(catalogue, (QStringList{"a0", "a1", "a2", "a3", "a4", "a5"}));
}

TEST_F(LibraryDaoAlbumsTest, CountsAndListsOfAnEmptyLibrary)
{
    // The watches are opened while the library is empty, so the same objects first report zero and
    // later have to follow the inserts.
    CountedWatch albums(dao_->watchAlbumCount());
    CountedWatch unhydrated(dao_->watchUnhydratedAlbumCount());
    CountedWatch byYear(dao_->watchAlbumsByYear(false));
    EXPECT_EQ(albums.first(), 0);
    EXPECT_EQ(unhydrated.first(), 0);
    EXPECT_TRUE(byYear.first().isEmpty());
    EXPECT_TRUE(runTask(dao_->getLikedAlbums()).isEmpty());
    EXPECT_TRUE(runTask(dao_->getCatalogAlbums()).isEmpty());

    AlbumsTableCompanion hydrated;
    hydrated.songsHydrated = true;
    const int before = albums.runs();
    seedAlbum(QStringLiteral("h"), hydrated);
    seedAlbum(QStringLiteral("u"));
    AlbumsTableCompanion provisional;
    provisional.isProvisional = true;
    seedAlbum(QStringLiteral("p"), provisional);
    // "h" and "u" count as albums, and the provisional "p" does not. Of the two, only "u" still
    // lacks its songs, so the unhydrated count is 1; "p" is left out there as well.
    EXPECT_TRUE(albums.becomes(2));
    EXPECT_TRUE(unhydrated.becomes(1));
    EXPECT_GT(albums.runs(), before);
}

TEST_F(LibraryDaoAlbumsTest, LikedAlbumsLeaveOutOnlyHeldProvisionalAlbumsWithoutSongs)
{
    sql(QStringLiteral("INSERT INTO server_config (url, username, api_version) VALUES ('https://m.example', 'me', "
                       "'1.16.1')"));
    const qint64 server = number(QStringLiteral("SELECT id FROM server_config"));
    // Files a review for one album. Only the id and the disposition vary, since those two decide
    // whether a provisional album counts as held.
    const auto review = [&](const QString& id, const QString& disposition) {
        sql(QStringLiteral("INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, disposition, "
                           "created_at, updated_at) VALUES (?, 'album', ?, 'missingFromCatalog', ?, 1, 1)"),
            {server, id, disposition});
    };
    struct Seed {
        const char* id;
        qint64 starred;
        qint64 year;
        bool provisional;
        const char* disposition;
        bool hasSong;
        const char* availability;
    };
    // The first two are provisional, under an open review and without songs, so they are held
    // back. A song rescues "held-with-song", the disposition "removed" releases "decided", and the
    // last two have no review. Stars and years both differ between the listed albums, so the two
    // watch orders can be told apart.
    const Seed seeds[] = {
        {"held-pending", 10, 2000, true, "pending", false, nullptr},
        {"held-kept", 11, 2000, true, "keptForLater", false, nullptr},
        {"held-with-song", 12, 2001, true, "pending", true, nullptr},
        {"decided", 13, 2002, true, "removed", false, nullptr},
        {"missing", 14, 2003, false, nullptr, false, "confirmedMissing"},
        {"plain", 15, 1990, false, nullptr, false, nullptr},
    };
    for (const Seed& s : seeds) {
        AlbumsTableCompanion c;
        c.starred = at(s.starred);
        c.year = s.year;
        c.isProvisional = s.provisional;
        // The column is set only for a seed that names a value; the other albums keep whatever the
        // fixture gives them.
        if (s.availability) {
            c.catalogAvailability = QString::fromLatin1(s.availability);
        }
        seedAlbum(QString::fromLatin1(s.id), c);
        if (s.disposition) {
            review(QString::fromLatin1(s.id), QString::fromLatin1(s.disposition));
        }
        if (s.hasSong) {
            SongsTableCompanion song;
            song.albumId = QString::fromLatin1(s.id);
            seedSong(QStringLiteral("song-of-") + QLatin1String(s.id), song);
        }
    }
    seedAlbum(QStringLiteral("unstarred"));

    // The one-shot list drops "missing", whose availability is confirmedMissing, while both liked
    // watches below keep it.
    EXPECT_EQ(idsOf(runTask(dao_->getLikedAlbums())), (QStringList{"decided", "held-with-song", "plain"}));
    // Ordered by star time, newest first: 15, 14, 13, 12.
    CountedWatch recent(dao_->watchLikedAlbumsRecent());
    EXPECT_EQ(idsOf(recent.first()), (QStringList{"plain", "missing", "decided", "held-with-song"}));
    // Ordered by year, newest first: 2003, 2002, 2001, 1990.
    CountedWatch liked(dao_->watchLikedAlbums());
    EXPECT_EQ(idsOf(liked.first()), (QStringList{"missing", "decided", "held-with-song", "plain"}));
    // Stars play no part in this list: "unstarred" is in it, last for want of a year, and the
    // provisional albums are out although they are starred.
    CountedWatch catalogue(dao_->watchAlbumsByYear(false));
    EXPECT_EQ(idsOf(catalogue.first()), (QStringList{"missing", "plain", "unstarred"}));

    // Deciding the review lets the album back in; the review table is watched.
    const int before = liked.runs();
    // "held-kept" is from 2000, so it enters between "held-with-song" (2001) and "plain" (1990).
    // "held-pending" keeps its open review and stays out.
    sql(QStringLiteral("UPDATE library_recovery_review SET disposition = 'removed' WHERE old_id = 'held-kept'"));
    EXPECT_EQ(idsOf(liked.after(before + 1)), (QStringList{"missing", "decided", "held-with-song", "held-kept", "plain"}));
}

// "a" has no year and "b" has one, so sorting by id or putting nulls first would both give the
// wrong order.
TEST_F(LibraryDaoAlbumsTest, YearSectionsPutUnknownYearsLast)
{
    AlbumsTableCompanion dated;
    dated.year = qint64(1980);
    seedAlbum(QStringLiteral("b"), dated);
    seedAlbum(QStringLiteral("a"));
    CountedWatch sections(dao_->watchAlbumYearSections(false));
    EXPECT_EQ(idsOf(sections.first()), (QStringList{"b", "a"}));
}

TEST_F(LibraryDaoAlbumsTest, ArtistAlbumsMatchByIdOrByNameWhenTheAlbumHasNoArtistId)
{
    seedArtist(QStringLiteral("ar"), artistChange(QStringLiteral("ar"), QStringLiteral("Björk Band")));
    seedArtist(QStringLiteral("other"), artistChange(QStringLiteral("other"), QStringLiteral("Other")));
    struct Seed {
        const char* id;
        const char* artistId;
        const char* artistName;
        std::optional<qint64> year;
        std::optional<qint64> createdAt;
        bool provisional;
        bool external;
    };
    // Names match with case ignored for ASCII letters only: "BJöRK BAND" equals "Björk Band", but
    // "BJÖRK BAND" does not, because Ö and ö stay different. "other-id" carries the right name and
    // still does not match, since an album with an artist id is judged by that id alone.
    const Seed seeds[] = {
        {"by-id", "ar", "whatever", 2000, 10, false, false},
        {"by-name", nullptr, "BJöRK BAND", 2000, 20, false, false},
        {"by-name-non-ascii-case", nullptr, "BJÖRK BAND", 2005, std::nullopt, false, false},
        {"other-id", "other", "Björk Band", 2010, std::nullopt, false, false},
        {"no-year", "ar", nullptr, std::nullopt, std::nullopt, false, false},
        {"provisional", "ar", nullptr, 1990, std::nullopt, true, false},
        {"external", "ar", nullptr, 1991, std::nullopt, true, true},
        {"nameless", nullptr, nullptr, 1992, std::nullopt, false, false},
        {"empty-name", nullptr, "", 1993, std::nullopt, false, false},
    };
    for (const Seed& s : seeds) {
        AlbumsTableCompanion c;
        c.artistId = s.artistId ? std::optional(QString::fromUtf8(s.artistId)) : std::nullopt;
        // An empty name stays an empty string, distinct from null, so "empty-name" and "nameless"
        // test two separate cases. UTF-8 is needed for the ö.
        c.artistName = s.artistName ? std::optional(QString::fromUtf8(s.artistName)) : std::nullopt;
        c.year = s.year;
        c.serverCreatedAt = s.createdAt ? std::optional(at(*s.createdAt)) : std::nullopt;
        c.isProvisional = s.provisional;
        c.isExternal = s.external;
        seedAlbum(QString::fromLatin1(s.id), c);
    }

    // Within a year the album with the newer creation time comes first.
    EXPECT_EQ(idsOf(runTask(dao_->getArtistAlbums(QStringLiteral("ar")))),
              (QStringList{"by-name", "by-id", "external", "provisional", "no-year"}));
    // The watch hides "provisional" yet keeps "external", although that album is flagged
    // provisional too. The one-shot read above returns both.
    CountedWatch visible(dao_->watchArtistAlbums(QStringLiteral("ar")));
    EXPECT_EQ(idsOf(visible.first()), (QStringList{"by-name", "by-id", "external", "no-year"}));

    // An artist id without a row has no name to fall back on: albums without
    // any artist are not its albums.
    EXPECT_TRUE(runTask(dao_->getArtistAlbums(QStringLiteral("ghost"))).isEmpty());
    CountedWatch ghost(dao_->watchArtistAlbums(QStringLiteral("ghost")));
    EXPECT_TRUE(ghost.first().isEmpty());

    // The watch follows the artists table: a renamed artist finds its albums.
    const int before = ghost.runs();
    // The new name differs from "BJÖRK BAND" only in ASCII case, so that album now matches;
    // "by-name" has a small ö and does not.
    seedArtist(QStringLiteral("ghost"), artistChange(QStringLiteral("ghost"), QStringLiteral("bjÖrk band")));
    EXPECT_EQ(idsOf(ghost.after(before + 1)), QStringList{QStringLiteral("by-name-non-ascii-case")});
}

TEST_F(LibraryDaoAlbumsTest, PerAlbumWatchesGiveTheRowAndItsRating)
{
    // Both watches start before the album exists and must report an empty value instead of waiting
    // for a row.
    CountedWatch row(dao_->watchAlbumById(QStringLiteral("a")));
    CountedWatch rating(dao_->watchAlbumRating(QStringLiteral("a")));
    EXPECT_FALSE(row.first().has_value());
    EXPECT_FALSE(rating.first().has_value());
    const int rowRuns = row.runs();
    const int ratingRuns = rating.runs();
    AlbumsTableCompanion rated;
    rated.userRating = qint64(4);
    seedAlbum(QStringLiteral("a"), rated);
    EXPECT_EQ(row.after(rowRuns + 1).value().id, QStringLiteral("a"));
    EXPECT_EQ(rating.after(ratingRuns + 1), std::optional<qint64>(4));
    // The id is used as given.
    CountedWatch padded(dao_->watchAlbumById(QStringLiteral(" a")));
    EXPECT_FALSE(padded.first().has_value());
}

} // namespace
} // namespace tarlo
