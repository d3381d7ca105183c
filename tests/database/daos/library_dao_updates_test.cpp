/*
 * Checks the writes of LibraryDao that change single columns on existing rows: recently added
 * ranks, cover art revisions, hydration marks, stars, ratings, external marks and recording ids.
 * The tests seed rows, make one or more calls and read the rows back. Where a call also keeps
 * records in the sync ledger or the table of local mutations, they check those rows too. Much of
 * the attention goes to input at the edges, such as blank, padded, repeated or unknown ids and
 * calls that should write nothing.
 */
#include "database/daos/library_dao_fixture.h"

#include "common/ordered_json.h"

#include <functional>

namespace tarlo {
namespace {

using test::runTask;

class LibraryDaoUpdatesTest : public test::LibraryDaoTest {
protected:
    // Reads NULL as -1, the value the cases use for an album without a rank, so stored and
    // expected maps compare directly.
    QMap<QString, qint64> ranks()
    {
        QMap<QString, qint64> result;
        const auto rows = runTask(db_->select<std::pair<QString, qint64>>(
            QStringLiteral("SELECT id, recently_added_rank FROM albums ORDER BY id"), {}, [](const Statement& s) {
                return std::pair(s.columnText(0), s.columnIsNull(1) ? qint64(-1) : s.columnInt64(1));
            }));
        for (const auto& [id, rank] : rows) {
            result.insert(id, rank);
        }
        return result;
    }
};

TEST_F(LibraryDaoUpdatesTest, RecentlyAddedRanks)
{
    // complete tells whether given is the whole list or just the new albums. A complete list
    // replaces the old ranks; an incremental one goes in front of them.
    struct Case {
        const char* name;
        QMap<QString, qint64> stored; // -1: no rank
        QMap<QString, qint64> given;
        bool complete;
        QMap<QString, qint64> expected;
    };
    const QString x = QStringLiteral("X");
    const QString y = QStringLiteral("Y");
    const QString n1 = QStringLiteral("N1");
    const QString n2 = QStringLiteral("N2");
    // In an incremental call the given numbers only order the new albums among themselves: N2 (2)
    // and N1 (5) become 0 and 1, and X and Y move from 1 and 2 to 2 and 3. Ranks are renumbered
    // without gaps, so Y goes from 4 to 2 in the fourth case. A complete call stores the numbers
    // as they are: " Y " is trimmed and gets 7, and N1 with -3 loses its old rank 9.
    const Case cases[] = {
        {"complete and empty clears every rank", {{x, 1}, {y, 2}}, {}, true, {{x, -1}, {y, -1}}},
        {"incremental and empty writes nothing", {{x, 1}, {y, 2}}, {}, false, {{x, 1}, {y, 2}}},
        {"incremental puts new albums first",
         {{x, 1}, {y, 2}, {n1, -1}, {n2, -1}},
         {{n1, 5}, {n2, 2}},
         false,
         {{n2, 0}, {n1, 1}, {x, 2}, {y, 3}}},
        {"one new album moves the others down", {{x, 0}, {y, 4}, {n1, -1}}, {{n1, 9}}, false, {{n1, 0}, {x, 1}, {y, 2}}},
        {"complete takes the ranks as given, negative ones dropped",
         {{x, 3}, {y, 4}, {n1, 9}},
         {{x, 0}, {QStringLiteral(" Y "), 7}, {n1, -3}},
         true,
         {{x, 0}, {y, 7}, {n1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the provisional album of the case before, which is seeded again below.
        sql(QStringLiteral("DELETE FROM albums"));
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it) {
            AlbumsTableCompanion change;
            // For -1 the field stays unset, so the album starts without a rank.
            if (it.value() >= 0) {
                change.recentlyAddedRank = std::optional<qint64>(it.value());
            }
            seedAlbum(it.key(), change);
        }
        // An album outside the catalogue is never ranked or cleared.
        AlbumsTableCompanion provisional;
        provisional.isProvisional = true;
        provisional.recentlyAddedRank = std::optional<qint64>(42);
        seedAlbum(QStringLiteral("prov"), provisional);
        runTask(dao_->applyRecentlyAddedRanks(c.given, c.complete));
        QMap<QString, qint64> expected = c.expected;
        // Rank 42 has to survive every case, including the one that clears all catalogue ranks.
        expected.insert(QStringLiteral("prov"), 42);
        EXPECT_EQ(ranks(), expected);
    }
}

TEST_F(LibraryDaoUpdatesTest, CoverArtRevisionsCountUpOncePerCall)
{
    seedSong(QStringLiteral("s"));
    seedAlbum(QStringLiteral("a"));
    seedArtist(QStringLiteral("r"));
    // The arguments are albums, artists and songs. Naming s twice in one call raises it once,
    // while a, named in both calls, ends at 2. An unset revision counts as 0, so the first bump
    // gives 1.
    runTask(dao_->bumpCoverArtRevisions({QStringLiteral("a")}, {}, {QStringLiteral("s"), QStringLiteral("s")}));
    runTask(dao_->bumpCoverArtRevisions({QStringLiteral("a"), QString()}, {QStringLiteral("r")}, {}));
    EXPECT_EQ(song(QStringLiteral("s"))->coverArtRevision, std::optional<qint64>(1));
    EXPECT_EQ(album(QStringLiteral("a"))->coverArtRevision, std::optional<qint64>(2));
    EXPECT_EQ(artist(QStringLiteral("r"))->coverArtRevision, std::optional<qint64>(1));
    recorder_->clear();
    // An empty id is dropped, and with nothing left the call must not issue a single statement.
    runTask(dao_->bumpCoverArtRevisions({QString()}, {}, {}));
    EXPECT_EQ(recorder_->total(), 0);
}

TEST_F(LibraryDaoUpdatesTest, HydrationMarks)
{
    seedAlbum(QStringLiteral("a"));
    seedAlbum(QStringLiteral("b"));
    // Marking trims the ids and drops the blank one, so " a " reaches album a. It leaves
    // songsVerifiedAt unset: hydrated doesn't mean verified.
    runTask(dao_->markAlbumsHydrated({QStringLiteral(" a "), QStringLiteral("b"), QStringLiteral("  ")}));
    EXPECT_TRUE(album(QStringLiteral("a"))->songsHydrated);
    EXPECT_EQ(album(QStringLiteral("a"))->songsVerifiedAt, std::nullopt);
    runTask(dao_->markAlbumsUnhydrated({QStringLiteral(" a "), QStringLiteral("b")}));
    EXPECT_TRUE(album(QStringLiteral("a"))->songsHydrated); // used as given: " a " is no album
    EXPECT_FALSE(album(QStringLiteral("b"))->songsHydrated);
}

TEST_F(LibraryDaoUpdatesTest, StarredIdsAndReconciliation)
{
    // One companion is reused: s-ok is seeded before the deletion time is set, s-gone after it, so
    // the two differ in that alone. The albums do the same with isProvisional, which leaves
    // a-canon as the only catalogue album.
    SongsTableCompanion starred;
    starred.starred = std::optional(at(10));
    seedSong(QStringLiteral("s-ok"), starred);
    starred.serverDeletedAt = std::optional(at(11));
    seedSong(QStringLiteral("s-gone"), starred);
    AlbumsTableCompanion album;
    album.starred = std::optional(at(10));
    seedAlbum(QStringLiteral("a-canon"), album);
    album.isProvisional = true;
    seedAlbum(QStringLiteral("a-pending"), album);
    seedAlbum(QStringLiteral("a-kept"), album);
    seedAlbum(QStringLiteral("a-relinked"), album);
    const auto review = [this](const QString& id, const QString& disposition) {
        sql(QStringLiteral("INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, disposition, "
                           "created_at, updated_at) VALUES (1, 'album', ?, 'missing', ?, 1, 1)"),
            {id, disposition});
    };
    // The review rows below name server 1, so its row goes in first.
    sql(QStringLiteral("INSERT INTO server_config (id, url, username, api_version) VALUES (1, 'https://m', 'me', '1')"));
    review(QStringLiteral("a-canon"), QStringLiteral("pending"));
    review(QStringLiteral("a-pending"), QStringLiteral("pending"));
    review(QStringLiteral("a-kept"), QStringLiteral("keptForLater"));
    review(QStringLiteral("a-relinked"), QStringLiteral("relinked"));

    EXPECT_EQ(runTask(dao_->getStarredIds(QStringLiteral("song"))),
              (QSet<QString>{QStringLiteral("s-ok"), QStringLiteral("s-gone")}));
    // With the second argument true, a song the server has deleted is left out although its star
    // is still stored.
    EXPECT_EQ(runTask(dao_->getStarredIds(QStringLiteral("song"), true)), QSet<QString>{QStringLiteral("s-ok")});
    // a-canon and a-pending both have a pending review and differ in being provisional, so an open
    // review excludes only the provisional one. keptForLater excludes a provisional album as well,
    // while relinked lets it in.
    EXPECT_EQ(runTask(dao_->getStarredIds(QStringLiteral("album"), true)),
              (QSet<QString>{QStringLiteral("a-canon"), QStringLiteral("a-relinked")}));

    // The map sets or clears stars, the list after it names stars to clear, and the last argument
    // names ids to leave alone, which wins over both. So a-kept keeps 10 instead of taking 99, and
    // a-relinked keeps 10 instead of being cleared.
    runTask(dao_->applyStarredReconciliation(
        QStringLiteral("album"),
        {{QStringLiteral("a-canon"), std::nullopt}, {QStringLiteral("a-kept"), at(99)}, {QStringLiteral("none"), at(1)}},
        {QStringLiteral("a-pending"), QStringLiteral("a-relinked")}, {QStringLiteral("a-relinked"), QStringLiteral("a-kept")}));
    // this-> is needed because the local companion named album hides the fixture's method.
    EXPECT_EQ(this->album(QStringLiteral("a-canon"))->starred, std::nullopt);
    EXPECT_EQ(this->album(QStringLiteral("a-pending"))->starred, std::nullopt);
    EXPECT_EQ(this->album(QStringLiteral("a-relinked"))->starred, at(10));
    EXPECT_EQ(this->album(QStringLiteral("a-kept"))->starred, at(10));
    // An id without a row is skipped; no album is created for it.
    EXPECT_FALSE(this->album(QStringLiteral("none")));
}

TEST_F(LibraryDaoUpdatesTest, MarkExternalCountsChangedRowsAndLedgersThem)
{
    sql(QStringLiteral("INSERT INTO server_config (id, url, username, api_version) VALUES (1, 'https://m', 'me', '1')"));
    AlbumsTableCompanion done;
    done.isProvisional = true;
    done.isExternal = true;
    seedAlbum(QStringLiteral("done"), done);
    seedAlbum(QStringLiteral("canon"));
    seedSong(QStringLiteral("s"));

    // The album already carries both flags, so no row changes. The result still lists all three
    // kinds with 0, and a call that changes nothing writes no ledger row.
    EXPECT_EQ(runTask(dao_->markExternal({QStringLiteral("done")}, {}, 1, {})),
              (QMap<QString, qint64>{{QStringLiteral("artists"), 0}, {QStringLiteral("albums"), 0},
                                     {QStringLiteral("songs"), 0}}));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM library_sync_operation_ledger")), 0);

    // Only canon counts for albums: done is already marked and the blank id is dropped. The
    // repeated song counts once.
    const auto counts = runTask(dao_->markExternal({QStringLiteral("canon"), QStringLiteral("done"), QStringLiteral(" ")},
                                                   {}, 1, {QStringLiteral("s"), QStringLiteral("s")}));
    EXPECT_EQ(counts.value(QStringLiteral("albums")), 1);
    EXPECT_EQ(counts.value(QStringLiteral("songs")), 1);
    EXPECT_TRUE(album(QStringLiteral("canon"))->isExternal);
    // Marking a row external makes it provisional too.
    EXPECT_TRUE(song(QStringLiteral("s"))->isProvisional);
    const QStringList details = texts(QStringLiteral(
        "SELECT details_json FROM library_sync_operation_ledger WHERE operation = 'sourceEvidenceRepair' "
        "AND reason = 'explicitExternalResponse'"));
    ASSERT_EQ(details.size(), 1);
    // Compared as text, so the key order counts: artists, albums, songs, not the alphabetical
    // order a QMap would give.
    EXPECT_EQ(details.front(), QStringLiteral("{\"artists\":0,\"albums\":1,\"songs\":1}"));

    seedSong(QStringLiteral("t"));
    // Without a server id no ledger row is written; the count stays at the one from the call
    // before.
    runTask(dao_->markExternal({}, {}, std::nullopt, {QStringLiteral("t")}));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM library_sync_operation_ledger")), 1);
}

TEST_F(LibraryDaoUpdatesTest, AnnotationWritesSetTheColumnAndRecordTheLocalChange)
{
    seedSong(QStringLiteral("s"));
    seedAlbum(QStringLiteral("a"));
    seed<ArtistsTable>(artistChange(QStringLiteral("r")));
    // Sorted by type and operation, so the expected list doesn't depend on the order of the calls.
    const auto mutations = [&] {
        return texts(QStringLiteral("SELECT entity_type || ':' || entity_id || ':' || operation FROM "
                                    "library_sync_local_mutations ORDER BY entity_type, operation"));
    };

    runTask(dao_->setStarredColumn(QStringLiteral("song"), QStringLiteral("s"), at(1000)));
    runTask(dao_->setUserRatingColumn(QStringLiteral("album"), QStringLiteral("a"), 4));
    runTask(dao_->setStarredColumn(QStringLiteral("artist"), QStringLiteral("r"), at(2000)));
    EXPECT_EQ(song(QStringLiteral("s"))->starred, at(1000));
    EXPECT_EQ(album(QStringLiteral("a"))->userRating, 4);
    EXPECT_EQ(artist(QStringLiteral("r"))->starred, at(2000));
    EXPECT_EQ(mutations(), (QStringList{QStringLiteral("album:a:rating"), QStringLiteral("artist:r:star"),
                                        QStringLiteral("song:s:star")}));

    // Clearing is a write too, and each (entity, operation) keeps one row.
    runTask(dao_->setStarredColumn(QStringLiteral("song"), QStringLiteral("s"), std::nullopt));
    runTask(dao_->setUserRatingColumn(QStringLiteral("album"), QStringLiteral("a"), std::nullopt));
    EXPECT_FALSE(song(QStringLiteral("s"))->starred.has_value());
    EXPECT_FALSE(album(QStringLiteral("a"))->userRating.has_value());
    // Still three: the second star change of s and the second rating change of a replaced their
    // earlier rows.
    EXPECT_EQ(mutations().size(), 3);

    // A missing row is no error; its change is still recorded.
    runTask(dao_->setStarredColumn(QStringLiteral("song"), QStringLiteral("gone"), at(3000)));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM library_sync_local_mutations WHERE entity_id = 'gone'")), 1);

    struct Refused {
        const char* name;
        // Held as a function so that the call starts inside EXPECT_THROW, whether it throws at
        // once or when the task runs.
        std::function<QCoro::Task<void>()> call;
    };
    // The three ways to be refused are an entity type that isn't known, a rating on an artist,
    // which has none, and a column that isn't an annotation. The last must not let a caller
    // overwrite any column by name.
    const Refused refused[] = {
        {"unknown type", [&] { return dao_->setStarredColumn(QStringLiteral("genre"), QStringLiteral("s"), at(1)); }},
        {"artist rating", [&] { return dao_->setUserRatingColumn(QStringLiteral("artist"), QStringLiteral("r"), 3); }},
        {"other column",
         [&] {
             return dao_->setAnnotationColumn(QStringLiteral("song"), QStringLiteral("s"), QStringLiteral("title"), 1,
                                              QStringLiteral("star"));
         }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_THROW(runTask(r.call()), LibraryArgumentException);
    }
    // The title is still the seeded one, and the four records are the three from above plus the
    // one for "gone", so a refused call writes neither the column nor a record.
    EXPECT_EQ(song(QStringLiteral("s"))->title, QStringLiteral("Title"));
    EXPECT_EQ(mutations().size(), 4);
}

TEST_F(LibraryDaoUpdatesTest, RecordingMbidOfOneSong)
{
    seedSong(QStringLiteral("s"));
    // The second song is there to show that the update is limited to the id given.
    seedSong(QStringLiteral("t"));
    runTask(dao_->setSongRecordingMbid(QStringLiteral("s"), QStringLiteral("mbid-1")));
    EXPECT_EQ(song(QStringLiteral("s"))->recordingMbid, QStringLiteral("mbid-1"));
    EXPECT_FALSE(song(QStringLiteral("t"))->recordingMbid.has_value());
}

} // namespace
} // namespace tarlo
