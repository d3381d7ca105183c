/*
 * Checks the queue that keeps a song's ListenBrainz feedback until it is delivered, with at most
 * one row per song. Queuing a song starts its row afresh, dueListenBrainzFeedback returns the rows
 * whose time has come, and a recorded failure moves that time further away. A recording id found
 * in between is stored for later attempts, and rows leave by deletion, by clearing the queue or
 * together with their song.
 */
#include "queue_tables_fixture.h"

#include "database/rules/listenbrainz_feedback_queue_rules.h"
#include "database/tables/database_tables.h"

namespace tarlo {
namespace {

using test::QueueTablesTest;

// The argument counts the attempts before this one, so the first failure passes 0 and waits one
// minute. Doubling runs up to 16 minutes at 4, then jumps to 60 instead of 32. An input of 500
// shows that the limit applies before the power could overflow.
TEST(ListenBrainzFeedbackQueueRules, RetryDelayDoublesThenStaysAtAnHour)
{
    const std::pair<qint64, qint64> minutes[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 60}, {6, 60}, {500, 60}};
    for (const auto& [earlier, wait] : minutes) {
        EXPECT_EQ(listenBrainzFeedbackRetryDelaySeconds(earlier), wait * 60) << earlier << " earlier attempts";
    }
}

// Adds the songs first, because a queue row must refer to an existing song.
class ListenBrainzFeedbackQueueTest : public QueueTablesTest {
protected:
    void SetUp() override
    {
        QueueTablesTest::SetUp();
        addSong(QStringLiteral("s1"));
        addSong(QStringLiteral("s2"));
    }

    // The padded title with an "&amp;" in it shows what queuing does to text: the outer blanks are
    // trimmed and the entity is left undecoded.
    static ListenBrainzFeedbackSong song(const QString& id = QStringLiteral("s1"))
    {
        return {id, QStringLiteral(" Tom &amp; Jerry "), QStringLiteral("Band"), QStringLiteral("Album"), std::nullopt};
    }

    // The song id is enough to find the row because it is unique in the queue.
    ListenBrainzFeedbackQueueTableData row(const QString& songId)
    {
        return readOne(table_, QStringLiteral("song_id = '%1'").arg(songId)).value();
    }

    const ListenBrainzFeedbackQueueTable& table_ = unattachedTables().listenBrainzFeedbackQueueTable();
};

// The last call wins completely: the score is 1 again after the false in between, both times are
// 30, and the failure recorded at 11 leaves neither an attempt nor an error behind.
TEST_F(ListenBrainzFeedbackQueueTest, RequeuingStartsTheRowOver)
{
    const qint64 first = queueListenBrainzFeedback(*db_, song(), true, at(10)).value();
    ASSERT_TRUE(recordListenBrainzFeedbackFailure(*db_, first, QStringLiteral("Host unreachable"), at(11)));
    queueListenBrainzFeedback(*db_, song(), false, at(20));
    const qint64 last = queueListenBrainzFeedback(*db_, song(), true, at(30)).value();
    EXPECT_EQ(count(QStringLiteral("listenbrainz_feedback_queue")), 1);
    EXPECT_EQ(row(QStringLiteral("s1")),
              (ListenBrainzFeedbackQueueTableData{.id = last, .songId = QStringLiteral("s1"), .score = 1,
                                                  .recordingMbid = std::nullopt,
                                                  .title = QStringLiteral("Tom &amp; Jerry"),
                                                  .artist = QStringLiteral("Band"), .album = QStringLiteral("Album"),
                                                  .attempts = 0, .queuedAt = at(30), .nextAttemptAt = at(30),
                                                  .lastError = std::nullopt}));
}

// Feedback without a title or an artist is turned down with an empty result, not an exception.
// Three blanks count as empty.
TEST_F(ListenBrainzFeedbackQueueTest, SongsWithoutTitleOrArtistGetNoRow)
{
    ListenBrainzFeedbackSong noTitle = song();
    noTitle.title.clear();
    ListenBrainzFeedbackSong blankArtist = song();
    blankArtist.artist = QStringLiteral("   ");
    for (const ListenBrainzFeedbackSong& s : {noTitle, blankArtist}) {
        EXPECT_FALSE(queueListenBrainzFeedback(*db_, s, true, at(1)));
    }
    EXPECT_EQ(count(QStringLiteral("listenbrainz_feedback_queue")), 0);
}

// Shows the table's own constraints. A plain insert of a second row for a song throws, whereas
// queueListenBrainzFeedback replaces the row.
TEST_F(ListenBrainzFeedbackQueueTest, InsertDefaultsUniqueSongAndCascade)
{
    const qint64 id = writer_
                          ->insert(table_, ListenBrainzFeedbackQueueTableCompanion::insert(
                                               QStringLiteral("s2"), 0, QStringLiteral("T"), QStringLiteral("A"),
                                               at(1), at(1)))
                          .value();
    EXPECT_EQ(row(QStringLiteral("s2")).attempts, 0);
    EXPECT_THROW(writer_->insert(table_, ListenBrainzFeedbackQueueTableCompanion::insert(
                                             QStringLiteral("s2"), 1, QStringLiteral("T"), QStringLiteral("A"), at(2),
                                             at(2))),
                 SqliteException);
    // The song does not exist, so the foreign key refuses the row even through the queue function.
    EXPECT_THROW(queueListenBrainzFeedback(*db_, song(QStringLiteral("missing")), true, at(1)), SqliteException);
    // An empty insert reports one problem for each required column: the six values passed to
    // insert above.
    EXPECT_EQ(table_.validateIntegrity({}, true).size(), 6);
    deleteSong(QStringLiteral("s2"));
    EXPECT_FALSE(readOne(table_, QStringLiteral("id = %1").arg(id)));
}

TEST_F(ListenBrainzFeedbackQueueTest, FailuresBackOffWithRedactedTexts)
{
    const qint64 id = queueListenBrainzFeedback(*db_, song(), true, at(0)).value();
    qint64 now = 0;
    // Each failure is recorded exactly when the previous wait ends, and the new wait counts from
    // that moment. The first has no earlier attempts and so waits one minute.
    for (const qint64 minutes : {1, 2, 4, 8, 16, 60, 60}) {
        ASSERT_TRUE(recordListenBrainzFeedbackFailure(
            *db_, id, QStringLiteral("Connection refused: https://demo.example/rest/getSong?u=me&p=enc:6869&t=x"),
            at(now)));
        EXPECT_EQ(row(QStringLiteral("s1")).nextAttemptAt, at(now + minutes * 60));
        now += minutes * 60;
    }
    const ListenBrainzFeedbackQueueTableData stored = row(QStringLiteral("s1"));
    EXPECT_EQ(stored.attempts, 7);
    ASSERT_TRUE(stored.lastError);
    // Only the sensitive part of the text is removed; the readable reason at the front stays.
    EXPECT_TRUE(stored.lastError->startsWith(QStringLiteral("Connection refused")));
    EXPECT_FALSE(stored.lastError->contains(QStringLiteral("enc:6869"))) << qPrintable(*stored.lastError);
    EXPECT_FALSE(recordListenBrainzFeedbackFailure(*db_, id + 1, QStringLiteral("x"), at(0)));
}

TEST_F(ListenBrainzFeedbackQueueTest, DueRowsAndRecordingIds)
{
    const qint64 later = queueListenBrainzFeedback(*db_, song(QStringLiteral("s1")), true, at(50)).value();
    ListenBrainzFeedbackSong withMbid = song(QStringLiteral("s2"));
    // A recording id of one blank counts as none, so this row still needs a lookup.
    withMbid.recordingMbid = QStringLiteral(" ");
    const qint64 earlier = queueListenBrainzFeedback(*db_, withMbid, false, at(40)).value();
    QList<qint64> ids;
    for (const ListenBrainzFeedbackQueueTableData& r : dueListenBrainzFeedback(*db_, at(50))) {
        ids.append(r.id);
        EXPECT_TRUE(needsRecordingLookup(r));
    }
    // The order follows the due time and not the insertion: the row for 40 comes first although it
    // was queued second. A row due at exactly 50 is included.
    EXPECT_EQ(ids, (QList<qint64>{earlier, later}));
    EXPECT_EQ(dueListenBrainzFeedback(*db_, at(45)).size(), 1);

    // Writes the id to the queue row and to the song itself, so a later feedback for that song can
    // start with it.
    storeFoundRecordingMbid(*db_, later, QStringLiteral("s1"), QStringLiteral("rec-1"));
    EXPECT_EQ(row(QStringLiteral("s1")).recordingMbid, QStringLiteral("rec-1"));
    EXPECT_FALSE(needsRecordingLookup(row(QStringLiteral("s1"))));
    EXPECT_EQ(readOne(unattachedTables().songsTable(), QStringLiteral("id = 's1'"))->recordingMbid, QStringLiteral("rec-1"));

    deleteListenBrainzFeedback(*db_, later);
    EXPECT_EQ(count(QStringLiteral("listenbrainz_feedback_queue")), 1);
    clearListenBrainzFeedbackQueue(*db_);
    EXPECT_EQ(count(QStringLiteral("listenbrainz_feedback_queue")), 0);
}

} // namespace
} // namespace tarlo
