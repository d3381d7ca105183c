// The review of items the server no longer has, on a real database file:
// its data and entries, keeping, removing from the liked items, reference
// counts and the relink with its re-check of the row.

#include "features/library/presentation/unavailable_review.h"

#include "database/daos/dao_support.h"
#include "database/daos/library_sync_dao.h"
#include "../../database/dao_test_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace tarlo {
namespace {

using test::runTask;

// Gives each test two servers in one database, so that a query which forgets to filter by server
// can be noticed.
class UnavailableReviewTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        server_ = addServer();
        other_ = addServer(QStringLiteral("https://other.example"));
    }

    // Adds one review row and returns its id. The defaults describe the common case, a pending
    // item that is missing from the catalog and has no candidates; without candidates the column
    // is stored as NULL, not as empty text.
    qint64 review(qint64 server, const QString& type, const QString& oldId, const QString& title,
                  const QString& reason = QStringLiteral("missingFromCatalog"),
                  std::optional<QString> candidates = std::nullopt, const QString& disposition = QStringLiteral("pending"))
    {
        exec(QStringLiteral("INSERT INTO library_recovery_review (server_id, entity_type, old_id, saved_title, reason, "
                            "candidate_json, disposition, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1)"),
             {server, type, oldId, title, reason, candidates ? SqlValue(*candidates) : SqlValue(), disposition});
        // Rows are added one at a time, so the highest id belongs to the row just inserted.
        return count(QStringLiteral("SELECT MAX(id) FROM library_recovery_review"));
    }

    // Reads the open rows as the review list would get them. Sorting by id returns them in the
    // order of the review() calls, and several tests index into the result on that basis.
    QList<ReviewRow> pending(qint64 server)
    {
        auto read = [server](Connection& c) {
            return dao::allRows<LibraryRecoveryReviewTable>(
                c, QStringLiteral("SELECT * FROM library_recovery_review WHERE server_id = ? AND disposition = "
                                  "'pending' ORDER BY id"),
                {server});
        };
        return runTask(db_->write(read));
    }

    // Loads afresh on each call, so a result kept from earlier shows the state before later
    // changes.
    UnavailableReviewData data(qint64 server) { return runTask(loadUnavailableReviewData(*db_, pending(server))); }

    QString disposition(qint64 id)
    {
        // value(0) gives an empty string when no row has this id, so a vanished row fails the
        // comparison and does not crash the test.
        return texts(QStringLiteral("SELECT disposition FROM library_recovery_review WHERE id = ?"), {id}).value(0);
    }

    qint64 server_ = 0;
    qint64 other_ = 0;
};

TEST_F(UnavailableReviewTest, CandidateIdsFromTheirSavedShapes)
{
    // Only an object with an array under candidateIds yields ids. Missing, empty, broken or
    // differently shaped JSON gives an empty list and no error, and within the array the entries
    // that are not strings are skipped: "a", 3, null, "b" becomes a and b.
    const std::pair<std::optional<QString>, QStringList> cases[] = {
        {std::nullopt, {}},
        {QStringLiteral(""), {}},
        {QStringLiteral("{}"), {}},
        {QStringLiteral("[\"a\"]"), {}},
        {QStringLiteral("{not json"), {}},
        {QStringLiteral(R"({"candidateIds":"a"})"), {}},
        {QStringLiteral(R"({"candidateIds":["a",3,null,"b"],"matchReason":"x"})"), {"a", "b"}},
    };
    for (const auto& [json, ids] : cases)
        EXPECT_EQ(reviewCandidateIds(json), ids) << json.value_or("<none>").toStdString();
}

TEST_F(UnavailableReviewTest, EntriesGroupSongsByAlbumAndArtist)
{
    // The liked album carries the star that both its "(liked)" mark and the remove-all offer
    // depend on.
    exec(QStringLiteral("INSERT INTO albums (id, name, starred) VALUES ('al1', 'Liked Album', 1)"));
    // The songs differ in one respect each: s1 and s2 share an album name but not the artist, s3
    // differs from s2 only in the case of the album name, and s4 has an album name of blanks.
    exec(QStringLiteral("INSERT INTO songs (id, title, album_name, artist_name, starred) VALUES "
                        "('s1', 'One', 'Blue', 'Zed', 1), ('s2', 'Two', 'Blue', 'Amy', NULL), "
                        "('s3', 'Three', 'blue', 'Amy', NULL), ('s4', 'Four', '   ', 'Amy', NULL)"));
    review(server_, "album", "al1", "Liked Album", "ambiguousMatch", QStringLiteral(R"({"candidateIds":["al9"]})"));
    review(server_, "song", "s1", "One");
    review(server_, "song", "s2", "Two");
    review(server_, "song", "s3", "Three", "conflictingMbid");
    review(server_, "song", "s4", "Four");
    // This id has no row in songs, so the entry can only use the title saved in the review row.
    review(server_, "song", "gone", "Gone");
    review(other_, "song", "s9", "Elsewhere");

    QStringList shape;
    // Flattens the entries to short strings, so that a single comparison covers their order, their
    // grouping and their flags.
    for (const ReviewEntry& entry : buildReviewEntries(data(server_))) {
        switch (entry.kind) {
        case ReviewEntry::Kind::introduction:
            shape.append(entry.offersRemoveAll ? "intro+removeAll" : "intro");
            break;
        case ReviewEntry::Kind::heading:
            shape.append("# " + entry.title + (entry.subtitle.isEmpty() ? QString() : " / " + entry.subtitle));
            break;
        case ReviewEntry::Kind::card:
            shape.append(entry.title + (entry.liked ? " (liked)" : "") + (entry.hasCandidates ? " (candidates)" : ""));
            break;
        }
    }
    // The spelling of the album name separates groups, yet "blue / Amy" stands before "Blue /
    // Zed", where a plain comparison by character code would put it last. The blank album and the
    // song without a row both end up under "Other Songs", which has no subtitle. The row of the
    // other server does not appear.
    EXPECT_EQ(shape, (QStringList{"intro+removeAll", "# Albums", "Liked Album (liked) (candidates)", "# Blue / Amy",
                                  "Two", "# blue / Amy", "Three", "# Blue / Zed", "One (liked)", "# Other Songs",
                                  "Four", "Gone"}))
        << shape.join(" | ").toStdString();
}

TEST_F(UnavailableReviewTest, KeepAllSparesOtherServersAndDecidedRows)
{
    // One row for each condition of the update: a pending one here, one already decided, and a
    // pending one of the other server. Only the first may change.
    const qint64 mine = review(server_, "song", "s1", "One");
    const qint64 decided = review(server_, "song", "s2", "Two", "missingFromCatalog", {}, "relinked");
    const qint64 theirs = review(other_, "song", "s3", "Three");
    LibrarySyncDao sync(*db_);
    runTask(sync.keepAllPendingReviews(server_));
    EXPECT_EQ(disposition(mine), "keptForLater");
    EXPECT_EQ(disposition(decided), "relinked");
    EXPECT_EQ(disposition(theirs), "pending");
}

TEST_F(UnavailableReviewTest, RemoveFromLikedClearsLocallyOrQueuesAnUnstar)
{
    exec(QStringLiteral("INSERT INTO albums (id, name, starred) VALUES ('al1', 'A', 1)"));
    exec(QStringLiteral("INSERT INTO artists (id, name, starred) VALUES ('ar1', 'R', 1)"));
    // s1 is still on the server, while s2 has a deletion time. That difference decides whether an
    // unstar is queued for the song.
    exec(QStringLiteral("INSERT INTO songs (id, title, starred, server_deleted_at) VALUES ('s1', 'Live', 1, NULL), "
                        "('s2', 'Deleted', 1, 5)"));
    exec(QStringLiteral("INSERT INTO songs (id, title, starred, is_external) VALUES ('ext-1', 'Outside', 1, 1)"));
    // A star for the album is still waiting to be sent. It has to disappear with the like, or it
    // would later be sent for an album the server no longer has.
    exec(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, operation, action, queued_at) VALUES "
                        "('al1', 'album', 'star', 'star', 1)"));
    const qint64 album = review(server_, "album", "al1", "A");
    const qint64 artist = review(server_, "artist", "ar1", "R");
    const qint64 live = review(server_, "song", "s1", "Live");
    const qint64 deleted = review(server_, "song", "s2", "Deleted");
    const qint64 outside = review(server_, "song", "ext-1", "Outside");

    const UnavailableReviewData before = data(server_);
    // Five items are pending and liked, but the external song is filtered out, which leaves four.
    const QList<ReviewRow> chosen = removableReviewItems(before, before.items);
    EXPECT_EQ(chosen.size(), 4) << "the outside song is not offered";
    // Albums, artists and songs are mixed in this choice, so the message falls back to the general
    // word "items".
    EXPECT_EQ(removeFromLikedMessage(before, chosen),
              QStringLiteral("These 4 items leave your Liked list. Downloads and playlists keep them."));

    // Passes all five rows and not the filtered list, so the removal has to leave out the external
    // song by itself; its result counts only the four it handled.
    EXPECT_EQ(runTask(removeReviewItemsFromLiked(*db_, before.items)), 4);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM albums WHERE starred IS NOT NULL")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM artists WHERE starred IS NOT NULL")), 0);
    // The external song keeps its star, and its review stays pending as checked at the end.
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs WHERE starred IS NOT NULL")), QStringList{"ext-1"});
    // Reads the whole queue, so this also shows that the artist and the deleted song were cleared
    // without queueing anything.
    EXPECT_EQ(texts(QStringLiteral("SELECT item_type || ' ' || item_id || ' ' || action FROM star_sync_queue")),
              QStringList{"song s1 unstar"})
        << "only the song the server still has queues an unstar; the album's star is dropped";
    for (const qint64 id : {album, artist, live, deleted})
        EXPECT_EQ(disposition(id), "removedFromLiked");
    EXPECT_EQ(disposition(outside), "pending");
}

TEST_F(UnavailableReviewTest, TheMessageNamesWhatGoes)
{
    exec(QStringLiteral("INSERT INTO albums (id, name, starred) VALUES ('al1', 'A', 1), ('al2', 'B', 1)"));
    exec(QStringLiteral("INSERT INTO songs (id, title, starred) VALUES ('s1', 'S', 1), ('s2', 'T', 1)"));
    // The order of these four calls matters: the indexes given to pick below count on albums at 0
    // and 1 and songs at 2 and 3.
    review(server_, "album", "al1", "A");
    review(server_, "album", "al2", "B");
    review(server_, "song", "s1", "S");
    review(server_, "song", "s2", "T");
    const UnavailableReviewData d = data(server_);
    // Picks rows by their position in the loaded items. It uses at(), which asserts on a bad index
    // in debug builds and does not invent an empty row.
    const auto pick = [&d](std::initializer_list<int> indexes) {
        QList<ReviewRow> rows;
        for (const int i : indexes)
            rows.append(d.items.at(i));
        return rows;
    };
    // A single item gets the singular in both sentences, "leaves" and "keep it"; from two on, the
    // number and the plural are used.
    EXPECT_EQ(removeFromLikedMessage(d, pick({2})),
              QStringLiteral("This song leaves your Liked list. Downloads and playlists keep it."));
    EXPECT_EQ(removeFromLikedMessage(d, pick({0})),
              QStringLiteral("This album leaves your Liked list. Downloads and playlists keep it."));
    EXPECT_EQ(removeFromLikedMessage(d, pick({0, 1})),
              QStringLiteral("These 2 albums leave your Liked list. Downloads and playlists keep them."));
    EXPECT_EQ(removeFromLikedMessage(d, pick({2, 3})),
              QStringLiteral("These 2 songs leave your Liked list. Downloads and playlists keep them."));
    // With nothing chosen there is no message at all, which a caller can tell apart from an empty
    // text.
    EXPECT_EQ(removeFromLikedMessage(d, {}), std::nullopt);
}

TEST_F(UnavailableReviewTest, SixHundredAlbumsClearEveryQueuedStar)
{
    // Passed to nothing in this test; the rows to remove are read back through pending() after the
    // fill.
    QList<ReviewRow> rows;
    // Fills all 1800 rows, three for each album, within one write call, so the test does not pay
    // for a separate write per row.
    auto fill = [this](Connection& c) {
        for (int i = 0; i < 600; ++i) {
            const QString id = QStringLiteral("al%1").arg(i);
            Statement album = c.prepare(QStringLiteral("INSERT INTO albums (id, name, starred) VALUES (?, ?, 1)"));
            album.bindText(1, id);
            album.bindText(2, id);
            album.run();
            // One waiting star per album: if the clearing works in batches and misses one, the
            // rows left in the queue give it away.
            Statement star = c.prepare(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, operation, "
                                                      "action, queued_at) VALUES (?, 'album', 'star', 'star', 1)"));
            star.bindText(1, id);
            star.run();
            // The disposition is left out, so the rows rely on the column default. pending() has
            // to find them as pending, and the count of 600 below confirms that it does.
            Statement row = c.prepare(QStringLiteral(
                "INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, created_at, updated_at) "
                "VALUES (?, 'album', ?, 'missingFromCatalog', 1, 1)"));
            row.bindInt64(1, server_);
            row.bindText(2, id);
            row.run();
        }
    };
    runTask(db_->write(fill));
    // The result counts review rows, not changed table rows, so it is 600 although each item
    // touches an album, a queued star and a review.
    EXPECT_EQ(runTask(removeReviewItemsFromLiked(*db_, pending(server_))), 600);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM star_sync_queue")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM albums WHERE starred IS NOT NULL")), 0);
}

TEST_F(UnavailableReviewTest, AFailedRemovalChangesNothing)
{
    // An album and a live song are used together, so both the purely local clearing and the one
    // that would queue an unstar are covered by the failure.
    exec(QStringLiteral("INSERT INTO albums (id, name, starred) VALUES ('al1', 'A', 1)"));
    exec(QStringLiteral("INSERT INTO songs (id, title, starred) VALUES ('s1', 'S', 1)"));
    const qint64 album = review(server_, "album", "al1", "A");
    review(server_, "song", "s1", "S");
    // The local mutation record the clearing writes cannot be stored.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON library_sync_local_mutations "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // In SQLite, RAISE(ABORT) undoes only the statement that fired the trigger; earlier statements
    // of the transaction stay until it is rolled back. The checks that follow therefore hold only
    // if the whole removal is one transaction.
    EXPECT_ANY_THROW(runTask(removeReviewItemsFromLiked(*db_, pending(server_))));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM albums WHERE starred IS NOT NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM songs WHERE starred IS NOT NULL")), 1);
    // The queue was empty before, so a count of 0 means that no unstar for s1 outlived the
    // failure.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM star_sync_queue")), 0);
    EXPECT_EQ(disposition(album), "pending");
}

TEST_F(UnavailableReviewTest, ReferenceCountsByKind)
{
    exec(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'R')"));
    exec(QStringLiteral("INSERT INTO albums (id, name, artist_id) VALUES ('al1', 'A', 'ar1'), ('al2', 'B', 'ar1')"));
    // s2 belongs to al1 but has no artist_id. It counts for the album and not for the artist,
    // which keeps the two totals apart.
    exec(QStringLiteral("INSERT INTO songs (id, title, album_id, artist_id) VALUES ('s1', 'S', 'al1', 'ar1'), "
                        "('s2', 'T', 'al1', NULL), ('s3', 'Lonely', NULL, NULL)"));
    exec(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, operation, action, queued_at) VALUES "
                        "('al1', 'album', 'star', 'star', 1)"));
    review(server_, "album", "al1", "A");
    review(server_, "artist", "ar1", "R");
    review(server_, "song", "s3", "Lonely");
    // In the order of the review() calls: the album at 0, the artist at 1, the lone song at 2.
    const QList<ReviewRow> rows = pending(server_);
    // One queued star and the two songs s1 and s2 refer to al1. Kinds of references with a count
    // of zero get no line.
    EXPECT_EQ(runTask(countReviewReferences(*db_, rows.at(0))).lines(),
              (QStringList{"Pending like or rating actions: 1", "Songs that follow this item: 2"}));
    // The albums al1 and al2 plus the song s1 make 3; s2 is not included through its album.
    EXPECT_EQ(runTask(countReviewReferences(*db_, rows.at(1))).lines(), QStringList{"Songs that follow this item: 3"})
        << "songs and albums of the artist together";
    // When every count is zero, one sentence stands in for the list, so the result is never blank.
    EXPECT_EQ(runTask(countReviewReferences(*db_, rows.at(2))).lines(),
              QStringList{"No local references to carry over."});
}

TEST_F(UnavailableReviewTest, ARelinkDeletesOnlyGivenUpFilesThatLieInsideTheCacheRoots)
{
    // Only this directory is handed to the relink as a cache root; the other one stands for a path
    // the cache does not own.
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(root.isValid() && elsewhere.isValid());
    // Writes exactly five bytes, the same number as the file_size stored in cached_tracks below,
    // and reports failure if the file cannot be opened or written in full.
    const auto makeFile = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("audio") == 5;
    };
    struct Case {
        const char* what;
        QString oldFile;
        bool deleted;
    };
    // In both cases the old download is given up in the database; what differs is whether its file
    // may be deleted as well.
    const Case cases[] = {
        {"inside a root", root.filePath(QStringLiteral("old-a.flac")), true},
        {"outside every root", elsewhere.filePath(QStringLiteral("old-b.flac")), false},
    };
    // Both rounds share one database, so the number keeps their ids and file names apart.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString oldId = QStringLiteral("old%1").arg(n);
        const QString newId = QStringLiteral("new%1").arg(n);
        // The counter moves on here, so the two ids above have to be built first: round one uses
        // old0, new0 and new-0.flac.
        const QString newFile = root.filePath(QStringLiteral("new-%1.flac").arg(n++));
        ASSERT_TRUE(makeFile(c.oldFile) && makeFile(newFile));
        exec(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, 'Old'), (?, 'New')"), {oldId, newId});
        // The new song keeps its own download; the old song's copy is given up.
        exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                            "cache_type, download_status) VALUES (?, ?, 5, 'flac', 1, 'rolling', 'complete'), "
                            "(?, ?, 5, 'flac', 2, 'permanent', 'complete')"),
             {oldId, c.oldFile, newId, newFile});
        review(server_, "song", oldId, QStringLiteral("Old"));
        // Starts out with an empty oldId. If the search below finds nothing, the assertion after
        // it stops the test before an empty row reaches the relink.
        ReviewRow row;
        for (const ReviewRow& pendingRow : pending(server_)) {
            if (pendingRow.oldId == oldId)
                row = pendingRow;
        }
        ASSERT_EQ(row.oldId, oldId);
        EXPECT_EQ(runTask(relinkReviewItem(*db_, row, newId, {root.path()})), RelinkOutcome::relinked);
        // The old song's cache entry is gone in both rounds, also in the one where its file stays
        // on disk.
        EXPECT_EQ(texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id IN (?, ?)"), {oldId, newId}),
                  QStringList{newFile});
        // The file inside the root is deleted with its entry, the one outside is left alone.
        EXPECT_EQ(QFile::exists(c.oldFile), !c.deleted);
        EXPECT_TRUE(QFile::exists(newFile));
    }
}

TEST_F(UnavailableReviewTest, RelinkOutcomes)
{
    // The target starts without a like and the old album has one; the song s1 points at the old
    // album, and its album_id shows below whether a relink moved anything.
    exec(QStringLiteral("INSERT INTO albums (id, name, starred) VALUES ('old', 'Old', 1), ('new', 'New', NULL)"));
    exec(QStringLiteral("INSERT INTO songs (id, title, album_id) VALUES ('s1', 'S', 'old')"));
    const qint64 kept = review(server_, "album", "old", "Old");
    // This copy is read once and used for every call below. It still says pending after the table
    // has changed, so the relink has to look at the stored row and not trust the one it is given.
    const ReviewRow row = pending(server_).first();

    // Decided elsewhere after the list was read: the relink leaves it.
    exec(QStringLiteral("UPDATE library_recovery_review SET disposition = 'keptForLater' WHERE id = ?"), {kept});
    EXPECT_EQ(runTask(relinkReviewItem(*db_, row, QStringLiteral("new"))), RelinkOutcome::alreadyResolved);
    EXPECT_EQ(relinkOutcomeNotice(RelinkOutcome::alreadyResolved), QStringLiteral("This entry was already resolved."));
    EXPECT_EQ(texts(QStringLiteral("SELECT album_id FROM songs")), QStringList{"old"});

    exec(QStringLiteral("UPDATE library_recovery_review SET disposition = 'pending' WHERE id = ?"), {kept});
    // Choosing the id the item already has is no error. It changes nothing and gives no notice,
    // while the entry stays open.
    EXPECT_EQ(runTask(relinkReviewItem(*db_, row, QStringLiteral("old"))), RelinkOutcome::unchanged);
    EXPECT_EQ(relinkOutcomeNotice(RelinkOutcome::unchanged), std::nullopt);
    // No album has this id, as happens when the chosen target disappears before the choice is
    // confirmed. The entry has to stay pending so that another target can be picked.
    EXPECT_EQ(runTask(relinkReviewItem(*db_, row, QStringLiteral("missing"))), RelinkOutcome::selectionGone);
    EXPECT_EQ(disposition(kept), "pending");

    // The same row goes through once the stored entry is pending and the target exists, so the
    // three refusals above left nothing behind that blocks a later relink.
    EXPECT_EQ(runTask(relinkReviewItem(*db_, row, QStringLiteral("new"))), RelinkOutcome::relinked);
    EXPECT_EQ(texts(QStringLiteral("SELECT album_id FROM songs")), QStringList{"new"});
    // Besides moving the song, the relink settles the review entry, so it does not show up again
    // in the list.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM library_recovery_review WHERE disposition = 'pending'")), 0);
}

} // namespace
} // namespace tarlo
