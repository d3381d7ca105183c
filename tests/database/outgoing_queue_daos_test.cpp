/*
 * Tests the DAOs behind the outgoing queues: scrobbles, star changes, ListenBrainz feedback and
 * downloads, plus the match flow DAO. Most tests run DAO tasks to completion with runTask and then
 * read the tables with plain SQL, so what is compared is the stored state and not just the return
 * value. Two tests start separate processes on the same database and count deliveries at a local
 * HTTP server, to show that claiming a row keeps it from being sent twice. Fixed clocks built on
 * kNow make due times and update times exact elsewhere.
 */
#include "dao_test_fixture.h"

#include "database/daos/download_queue_dao.h"
#include "database/daos/listenbrainz_feedback_dao.h"
#include "database/daos/match_flow_dao.h"
#include "database/daos/scrobble_dao.h"
#include "database/daos/star_sync_dao.h"
#include "support/loopback_http_server.h"
#include "support/paths.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <map>

namespace tarlo {
namespace {

using test::runTask;

// The moment at which the injected clocks stand. Tests express later times as offsets from it,
// such as kNow + 60.
constexpr qint64 kNow = 1'800'000'000;

QDateTime at(qint64 seconds)
{
    return test::utcSeconds(seconds);
}

// Shared by the scrobble, star, feedback and download tests. Its helper works on the database file
// by path, because the probes open it from their own processes.
class OutgoingQueueTest : public test::DaoTest {
protected:
    // Runs two flushes of the queue at once in their own processes, which
    // send each row to a loopback server, and counts there, per row id, how
    // often a row arrived.
    std::map<qint64, int> flushFromTwoProcesses(const QString& mode)
    {
        // Filled by the server's handler through a reference. Handler and test share one thread,
        // so the map needs no lock.
        std::map<qint64, int> sent;
        test::LoopbackHttpServer server([&sent](const test::LoopbackHttpServer::Request& request) {
            const QString prefix = QStringLiteral("/send/");
            // The row id is the rest of the path, so a POST to "/send/17" adds one to sent[17].
            // Other requests get the same default response but are not counted.
            if (request.method == QLatin1String("POST") && request.path.startsWith(prefix)) {
                ++sent[request.path.mid(prefix.size()).toLongLong()];
            }
            return test::LoopbackHttpServer::Response{};
        });
        std::vector<std::unique_ptr<QProcess>> probes;
        QEventLoop loop;
        int running = 2;
        for (int i = 0; i < 2; ++i) {
            auto probe = std::make_unique<QProcess>();
            // Passes the probes' error output on to the test's own, where it can explain a failed
            // exit code.
            probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The loop ends when the second probe has finished. running is touched only on this
            // thread, so a plain int is enough.
            QObject::connect(probe.get(), &QProcess::finished, &loop, [&] {
                if (--running == 0) {
                    loop.quit();
                }
            });
            probe->start(test::binaryDir() + QStringLiteral("/tests/queue_claim_probe"),
                         {mode, databasePath(), QString::number(server.port())});
            // A probe that cannot start does not emit finished, so the counter would stay above 0
            // and the 60 second timer would have to end the loop.
            EXPECT_TRUE(probe->waitForStarted(10000));
            probes.push_back(std::move(probe));
        }
        // The server answers on this thread's event loop while the probes run.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        // After a timeout a probe may still be running, which the state check reports. The exit
        // code has meaning only once the process has ended.
        for (auto& probe : probes) {
            EXPECT_EQ(probe->state(), QProcess::NotRunning);
            EXPECT_EQ(probe->exitCode(), 0);
        }
        return sent;
    }
};

TEST_F(OutgoingQueueTest, TwoProcessesFlushingScrobblesSendEachRowOnce)
{
    constexpr int kRows = 300;
    // The real time rather than kNow: the probes receive a mode, a path and a port, so no test
    // clock reaches them. The rows are due since ten seconds ago and expire in an hour, which
    // leaves room for a slow run.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    addSong(QStringLiteral("s1"));
    auto seed = [now](Connection& c) {
        Statement insert = c.prepare(QStringLiteral(
            "INSERT INTO scrobble_queue (song_id, submission, created_at, next_attempt_at, expires_at, session_key) "
            "VALUES ('s1', 1, ?, ?, ?, ?)"));
        // One prepared statement serves all rows. It must be reset before new values can be bound.
        for (int i = 0; i < kRows; ++i) {
            insert.reset();
            insert.bindInt64(1, now - 10);
            insert.bindInt64(2, now - 10);
            insert.bindInt64(3, now + 3600);
            // All rows are for the same song at the same time, so the session key is what makes
            // each a separate play.
            insert.bindText(4, QStringLiteral("play-%1").arg(i));
            insert.run();
        }
    };
    runTask(db_->write(seed));

    const std::map<qint64, int> sent = flushFromTwoProcesses(QStringLiteral("scrobbles"));

    // The size shows that no row was lost, and the loop below that none arrived twice. Either
    // check alone would miss one kind of error.
    EXPECT_EQ(sent.size(), std::size_t(kRows));
    for (const auto& [id, times] : sent) {
        EXPECT_EQ(times, 1) << "row " << id;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM scrobble_queue")), 0);
}

TEST_F(OutgoingQueueTest, TwoDispatchersDeliverEachStarChangeOnce)
{
    constexpr int kRows = 150;
    auto seed = [](Connection& c) {
        Statement insert = c.prepare(QStringLiteral(
            "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES (?, 'album', "
            "'star', 'star', 1)"));
        // Each row concerns another album, al0 to al149, so no change can replace or cancel
        // another one.
        for (int i = 0; i < kRows; ++i) {
            insert.reset();
            insert.bindText(1, QStringLiteral("al%1").arg(i));
            insert.run();
        }
    };
    runTask(db_->write(seed));

    const std::map<qint64, int> sent = flushFromTwoProcesses(QStringLiteral("annotations"));

    EXPECT_EQ(sent.size(), std::size_t(kRows));
    for (const auto& [id, times] : sent) {
        EXPECT_EQ(times, 1) << "row " << id;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 0);
    // Every delivered star change leaves one local mutation row, so 150 deliveries give 150 rows.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_local_mutations")), kRows);
}

TEST_F(OutgoingQueueTest, AScrobbleClaimSucceedsOnceAndAReleasedRowIsDueAgain)
{
    addSong(QStringLiteral("s1"));
    ScrobbleDao dao(*db_);
    ScrobbleQueueTableCompanion row = newScrobbleRow(
        ScrobblePlay{.songId = QStringLiteral("s1"), .sessionKey = QStringLiteral("k"), .title = QStringLiteral("T"),
                     .artist = QStringLiteral("A")},
        ScrobbleProvider::subsonic, true, at(kNow));
    // Enqueuing the same play again yields no id, so a repeated report does not create a second
    // row.
    ASSERT_TRUE(runTask(dao.enqueueScrobble(row)).has_value());
    EXPECT_FALSE(runTask(dao.enqueueScrobble(row)).has_value());

    const ScrobbleQueueTableData due = runTask(dao.getDueScrobbles(at(kNow))).value(0);
    // The first claim takes the row and the second one at the same moment gets false. That return
    // value is how two senders agree on who may send, so a caller must send only after true.
    EXPECT_TRUE(runTask(dao.claimScrobble(due.id, at(kNow))));
    EXPECT_FALSE(runTask(dao.claimScrobble(due.id, at(kNow))));
    EXPECT_TRUE(runTask(dao.getDueScrobbles(at(kNow))).isEmpty());
    // Takes the row as it was read before the claim, and the row is due again at the same time as
    // before.
    runTask(dao.releaseClaim(due));
    EXPECT_EQ(runTask(dao.getDueScrobbles(at(kNow))).size(), 1);
    // A failed send raises attempts from 0 to 1 and records the error with the row, which stays
    // queued.
    EXPECT_TRUE(runTask(dao.recordSendFailure(due, QStringLiteral("SubsonicConnectionException"), at(kNow))));
    EXPECT_EQ(texts(QStringLiteral("SELECT attempts || ' ' || last_error FROM scrobble_queue")),
              QStringList{QStringLiteral("1 SubsonicConnectionException")});
    EXPECT_EQ(runTask(dao.countScrobbles()), 1);
    runTask(dao.clearQueue());
    EXPECT_EQ(runTask(dao.countScrobbles()), 0);
}

TEST_F(OutgoingQueueTest, ListenBrainzFeedbackKeepsOneRowPerSongAndRedactsErrors)
{
    addSong(QStringLiteral("s1"));
    ListenBrainzFeedbackDao dao(*db_, [] { return at(kNow); });
    const ListenBrainzFeedbackSong song{QStringLiteral("s1"), QStringLiteral(" Title "), QStringLiteral("Artist")};
    ASSERT_TRUE(runTask(dao.enqueueFeedback(song, true)));
    // The later opinion replaces the earlier one in the same row: the score becomes 0 and there is
    // still one row.
    ASSERT_TRUE(runTask(dao.enqueueFeedback(song, false)));
    EXPECT_EQ(texts(QStringLiteral("SELECT score || ' ' || attempts FROM listenbrainz_feedback_queue")),
              QStringList{QStringLiteral("0 0")});
    // A title of only spaces is refused with false, and nothing is queued.
    EXPECT_FALSE(runTask(dao.enqueueFeedback(ListenBrainzFeedbackSong{QStringLiteral("s1"), QStringLiteral(" "),
                                                                      QStringLiteral("Artist")},
                                             true)));

    const qint64 id = runTask(dao.getDueFeedback(at(kNow))).value(0).id;
    // The error text contains a token in its URL. It must be gone from the stored text, as the
    // check below reads the column directly.
    EXPECT_TRUE(runTask(dao.markFeedbackRetry(id, QStringLiteral("GET https://lb.example/x?token=abcdef123 failed"))));
    const QString stored = texts(QStringLiteral("SELECT last_error FROM listenbrainz_feedback_queue")).value(0);
    EXPECT_FALSE(stored.contains(QLatin1String("abcdef123"))) << stored.toStdString();
    // The first retry is put off: the row is not due at kNow but is due 60 seconds later.
    EXPECT_TRUE(runTask(dao.getDueFeedback(at(kNow))).isEmpty());
    EXPECT_EQ(runTask(dao.getDueFeedback(at(kNow + 60))).size(), 1);

    // One call writes the id to both the song and the queued feedback, so a later attempt finds it
    // in the queue row.
    runTask(dao.setRecordingMbid(id, QStringLiteral("s1"), QStringLiteral("mbid-1")));
    EXPECT_EQ(texts(QStringLiteral("SELECT recording_mbid FROM songs WHERE id = 's1' UNION ALL "
                                   "SELECT recording_mbid FROM listenbrainz_feedback_queue")),
              (QStringList{QStringLiteral("mbid-1"), QStringLiteral("mbid-1")}));
    runTask(dao.deleteFeedback(id));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM listenbrainz_feedback_queue")), 0);
}

// ---- Match flows ----

class MatchFlowDaoTest : public test::DaoTest {
protected:
    // The base class must run first, since it provides the database that the DAO is built on. The
    // clock reads now_ at each call, so a test can move time by assigning to it.
    void SetUp() override
    {
        DaoTest::SetUp();
        dao_ = std::make_unique<MatchFlowDao>(*db_, [this] { return at(now_); });
    }
    // Drops the DAO before the base class takes down the database that it refers to.
    void TearDown() override
    {
        dao_.reset();
        DaoTest::TearDown();
    }

    // Builds a flow through the DAO, one task per song. The first song becomes the master and must
    // not head another flow.
    QString flowWith(const QStringList& songs)
    {
        const QString flow = runTask(dao_->createFlow());
        for (const QString& song : songs) {
            runTask(dao_->addSong(flow, song));
        }
        return flow;
    }

    // Shows each row with its stored position, as in "0:a", so a gap or a wrong number is visible
    // in the comparison.
    QStringList order(const QString& flow)
    {
        QStringList rows;
        for (const MatchFlowSongsTableData& row : runTask(dao_->getFlowSongs(flow))) {
            rows.append(QStringLiteral("%1:%2").arg(row.sortOrder).arg(row.songId));
        }
        return rows;
    }

    qint64 now_ = kNow;
    std::unique_ptr<MatchFlowDao> dao_;
};

TEST_F(MatchFlowDaoTest, EditsRenumberTheFlowFromZero)
{
    struct EditCase {
        const char* what;
        // The flow id is taken by value, so the coroutine keeps its own copy. The lambdas capture
        // nothing, which means no closure data has to outlive a suspension.
        std::function<QCoro::Task<void>(MatchFlowDao&, QString)> edit;
        QStringList expected;
    };
    const EditCase cases[] = {
        {"removing the master promotes the next song",
         [](MatchFlowDao& d, QString f) -> QCoro::Task<void> {
             // Being a named local, the song id lives in the coroutine frame until the awaited
             // call is done.
             const QString song = QStringLiteral("a");
             co_await d.removeSong(f, song);
         },
         {"0:b", "1:c", "2:d"}},
        {"removing a middle song closes the gap",
         [](MatchFlowDao& d, QString f) -> QCoro::Task<void> {
             // The spaces are trimmed before the lookup, so this removes "c", and "d" moves from 3
             // to 2.
             const QString song = QStringLiteral(" c ");
             co_await d.removeSong(f, song);
         },
         {"0:a", "1:b", "2:d"}},
        {"moving past the end puts the song last",
         [](MatchFlowDao& d, QString f) -> QCoro::Task<void> {
             const QString song = QStringLiteral("a");
             // 99 is clamped to the last position, 3, and the other songs each move up by one.
             co_await d.moveSong(f, song, 99);
         },
         {"0:b", "1:c", "2:d", "3:a"}},
        {"moving to the front makes a new master",
         [](MatchFlowDao& d, QString f) -> QCoro::Task<void> {
             const QString song = QStringLiteral("d");
             // A negative target is clamped to 0, which makes "d" the master.
             co_await d.moveSong(f, song, -4);
         },
         {"0:d", "1:a", "2:b", "3:c"}},
        {"an unknown or blank song changes nothing",
         [](MatchFlowDao& d, QString f) -> QCoro::Task<void> {
             const QString missing = QStringLiteral("zz");
             const QString blank = QStringLiteral("  ");
             // Blank and unknown ids are ignored without an exception, in contrast to a duplicate
             // song or an unknown flow.
             co_await d.moveSong(f, missing, 0);
             co_await d.removeSong(f, blank);
             co_await d.addSong(f, blank);
         },
         {"0:a", "1:b", "2:c", "3:d"}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A flow left over from an earlier case and still headed by "a" would make flowWith fail,
        // as "a" would become a second master.
        exec(QStringLiteral("DELETE FROM match_flows"));
        now_ = kNow;
        const QString flow = flowWith({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                       QStringLiteral("d")});
        // Set between building and editing, so updated_at tells whether the edit itself wrote to
        // the flow row.
        now_ = kNow + 100;
        runTask(c.edit(*dao_, flow));
        EXPECT_EQ(order(flow), c.expected);
        // Edits that change nothing must also leave updated_at at kNow.
        const bool changed = c.expected != QStringList{"0:a", "1:b", "2:c", "3:d"};
        EXPECT_EQ(count(QStringLiteral("SELECT updated_at FROM match_flows WHERE id = ?"), {flow}),
                  changed ? kNow + 100 : kNow);
    }
}

TEST_F(MatchFlowDaoTest, RefusedEditsLeaveTheFlowAsItWas)
{
    // Makes "b" a master, which is what turns the later edits into refusals.
    const QString other = flowWith({QStringLiteral("b")});
    const QString flow = flowWith({QStringLiteral("a"), QStringLiteral("b")});
    try {
        // Removing "a" would promote "b" to position 0 here while it heads the other flow. The
        // exception is caught by hand so that its reason can be compared.
        runTask(dao_->removeSong(flow, QStringLiteral("a")));
        ADD_FAILURE() << "a second master was accepted";
    } catch (const MatchFlowException& error) {
        EXPECT_EQ(error.failure(), MatchFlowFailure::masterInAnotherFlow);
    }
    EXPECT_EQ(order(flow), (QStringList{QStringLiteral("0:a"), QStringLiteral("1:b")}));
    const QString empty = runTask(dao_->createFlow());
    // In an empty flow the first song becomes master, so "b" is refused there although it was
    // accepted as a follower above.
    EXPECT_THROW(runTask(dao_->addSong(empty, QStringLiteral("b"))), MatchFlowException);
    EXPECT_THROW(runTask(dao_->addSong(flow, QStringLiteral("a"))), MatchFlowException);
    // The result is the number of flows deleted. After that, adding to the old id is refused even
    // for a song that is in no flow.
    EXPECT_EQ(runTask(dao_->deleteFlow(other)), 1);
    EXPECT_THROW(runTask(dao_->addSong(other, QStringLiteral("z"))), MatchFlowException);
}

TEST_F(MatchFlowDaoTest, AnUpdateWritesOnlyThePresentFields)
{
    const QString flow = runTask(dao_->createFlow());
    MatchFlowsTableCompanion change;
    // Only fields set on the companion are written. This change leaves the name alone, and the
    // rename below leaves enabled at 0.
    change.enabled = false;
    runTask(dao_->updateFlow(flow, change));
    MatchFlowsTableCompanion rename;
    rename.name = QStringLiteral("Evening");
    runTask(dao_->updateFlow(flow, rename));
    // Updating an unknown flow is neither an error nor an insert: the query below still finds a
    // single row.
    runTask(dao_->updateFlow(QStringLiteral("no-such-flow"), rename));
    EXPECT_EQ(texts(QStringLiteral("SELECT name || ' ' || enabled || ' ' || updated_at FROM match_flows")),
              QStringList{QStringLiteral("Evening 0 %1").arg(kNow)});
}

TEST_F(MatchFlowDaoTest, ExpansionReplacesMastersOfEnabledFlows)
{
    flowWith({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")});
    // "b" heads a disabled flow, so it must come out without "e".
    const QString disabled = flowWith({QStringLiteral("b"), QStringLiteral("e")});
    runTask(dao_->setFlowEnabled(disabled, false));
    // The blank entry is dropped and " b " is trimmed, with or without expansion, leaving a, x, b.
    const QStringList ids{QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("x"), QStringLiteral(" b ")};
    const QStringList expanded{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("x"),
                               QStringLiteral("b")};
    struct ExpansionCase {
        bool expand;
        int start;
        QStringList ids;
        int startIndex;
    };
    // The start index counts in the cleaned list a, x, b. So 1 means "x", which sits at 3 after a,
    // c, d, and 2 means "b" at 4. 9 is clamped to the last song and -2 to the first.
    const ExpansionCase cases[] = {
        {true, 0, expanded, 0},
        {true, 1, expanded, 3},
        {true, 2, expanded, 4},
        {true, 9, expanded, 4},
        {false, 1, {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("b")}, 1},
        {false, -2, {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("b")}, 0},
    };
    for (const ExpansionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expand << " " << c.start);
        const MatchFlowExpansion result = runTask(dao_->expandMatchFlows(ids, c.expand, c.start));
        EXPECT_EQ(result.songIds, c.ids);
        EXPECT_EQ(result.startIndex, c.startIndex);
    }
    // When no usable id remains, the list is empty and the index is 0, whatever start was asked
    // for.
    EXPECT_EQ(runTask(dao_->expandMatchFlows({QStringLiteral(" ")}, true, 3)), (MatchFlowExpansion{{}, 0}));
}

// ---- Downloads ----

TEST_F(OutgoingQueueTest, DownloadQueueEnqueuesOncePerSongAndRetriesFailedRows)
{
    DownloadQueueDao dao(*db_, [] { return at(kNow); });
    const QList<DownloadRequest> requests{{QStringLiteral("s1")}, {QStringLiteral("s2")}};
    // The result lists what was newly queued. The same request again returns nothing, because both
    // songs are already in the queue.
    EXPECT_EQ(runTask(dao.enqueueDownloads(requests)).size(), 2);
    EXPECT_TRUE(runTask(dao.enqueueDownloads(requests)).isEmpty());
    EXPECT_EQ(runTask(dao.getActiveSongIds()), (QSet<QString>{QStringLiteral("s1"), QStringLiteral("s2")}));

    const qint64 id = runTask(dao.getEntry(QStringLiteral("s1")))->id;
    runTask(dao.updateEntry(id, DownloadStatus::downloading));
    // A journal in the transferring phase means that the file is not published yet, so it does not
    // count as beyond the transfer.
    runTask(dao.setFinishJournal(id, DownloadFinishJournal::transferring(QStringLiteral("/d/s1.mp3.tarlo-part"))));
    EXPECT_FALSE(DownloadQueueDao::hasFinishJournalBeyondTransfer(*runTask(dao.getEntry(QStringLiteral("s1")))));
    const DownloadFailure failure{DownloadFailureReason::unknown, QStringLiteral("https://m.example/rest?p=pw9")};
    // The detail holds a password in a URL, which must not reach the stored column.
    runTask(dao.recordFailure(id, failure, true));
    runTask(dao.updateEntry(id, DownloadStatus::failed));
    const DownloadQueueTableData failed = *runTask(dao.getEntry(QStringLiteral("s1")));
    EXPECT_FALSE(failed.failureDetail.value_or(QString()).contains(QLatin1String("pw9")));
    // A failed row no longer counts as active, so "s2" is left.
    EXPECT_EQ(runTask(dao.getActiveSongIds()), QSet<QString>{QStringLiteral("s2")});

    // Retrying sets the row back to queued and clears its journal, so the new attempt does not
    // inherit the phase of the old one.
    EXPECT_EQ(runTask(dao.retryAllFailed()), 1);
    const DownloadQueueTableData retried = *runTask(dao.getEntry(QStringLiteral("s1")));
    EXPECT_EQ(retried.status, DownloadStatus::queued);
    EXPECT_EQ(retried.finishJournal, std::nullopt);
    EXPECT_EQ(runTask(dao.getQueuedItems()).size(), 2);
    runTask(dao.deleteEntry(id));
    EXPECT_EQ(runTask(dao.getQueuedItems()).size(), 1);
    runTask(dao.clearQueue());
    EXPECT_TRUE(runTask(dao.getQueuedItems()).isEmpty());
}

TEST_F(OutgoingQueueTest, PlainDownloadStatementsOfTheDownloadService)
{
    DownloadQueueDao dao(*db_, [] { return at(kNow); });
    // Builds a row with a song and a state. The other columns keep their defaults unless a test
    // sets them on the result.
    auto entry = [](const QString& songId, DownloadStatus status) {
        DownloadQueueTableCompanion row = DownloadQueueTableCompanion::insert(status, at(kNow));
        row.songId = std::optional<QString>(songId);
        return row;
    };
    // An empty list is accepted and inserts nothing.
    runTask(dao.insertEntries({}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM download_queue")), 0);

    // 1,001 failed rows go in three slices (500, 500, 1); rows in other
    // states and of other songs stay.
    QList<DownloadQueueTableCompanion> rows;
    QStringList failedSongs;
    for (int i = 0; i < 1001; ++i) {
        failedSongs.append(QStringLiteral("f%1").arg(i));
        rows.append(entry(failedSongs.back(), DownloadStatus::failed));
    }
    // These two rows guard the delete's conditions: "f0" is in the song list but not failed, and
    // "other" is failed but not in the list.
    rows.append(entry(QStringLiteral("f0"), DownloadStatus::queued));
    rows.append(entry(QStringLiteral("other"), DownloadStatus::failed));
    runTask(dao.insertEntries(rows));
    // The result adds up the slices, 500 + 500 + 1, and is not just the count of the last one.
    EXPECT_EQ(runTask(dao.deleteFailedForSongs(failedSongs)), 1001);
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id || ' ' || status FROM download_queue ORDER BY id")),
              (QStringList{"f0 queued", "other failed"}));
    runTask(dao.clearQueue());

    // The second half follows one entry through its states, starting from the returned row id.
    const qint64 id = runTask(dao.insertEntry(entry(QStringLiteral("s1"), DownloadStatus::queued)));
    ASSERT_GT(id, 0);
    runTask(dao.updateEntry(id, DownloadStatus::downloading));
    runTask(dao.updateProgress(id, 0.5));
    // Joins the columns into one text. Without coalesce a single NULL would turn the whole text
    // into NULL, as || does in SQL, so an absent value shows as "-".
    const QString state = QStringLiteral("SELECT status || ' ' || progress || ' ' || coalesce(failure_reason, '-') "
                                         "|| ' ' || coalesce(failure_detail, '-') || ' ' || retry_count "
                                         "FROM download_queue WHERE id = ?");
    // A held failure re-queues, a lasting one fails; progress goes back to 0
    // either way, and the detail is stored without the credentials it held.
    EXPECT_EQ(runTask(dao.updateStatus(id, DownloadFailureReason::noSpace, DownloadStatus::queued)), 1);
    EXPECT_EQ(texts(state, {id}), QStringList{"queued 0.0 noSpace - 0"});
    runTask(dao.updateProgress(id, 0.7));
    runTask(dao.updateStatus(id, DownloadFailureReason::unknown, DownloadStatus::failed,
                             QStringLiteral("GET https://m.example/rest/download?u=me&p=pw9 failed")));
    const QString failed = texts(state, {id}).value(0);
    EXPECT_TRUE(failed.startsWith(QLatin1String("failed 0.0 unknown "))) << failed.toStdString();
    EXPECT_FALSE(failed.contains(QLatin1String("pw9"))) << failed.toStdString();
    // Adds one to retry_count and keeps the failure reason on the row, so "unknown" is still there
    // after the row is queued again.
    EXPECT_EQ(runTask(dao.requeueWithRetry(id)), 1);
    EXPECT_TRUE(texts(state, {id}).value(0).startsWith(QLatin1String("queued 0.0 unknown")));
    EXPECT_TRUE(texts(state, {id}).value(0).endsWith(QLatin1String(" 1")));
    // An id that matches no row gives 0 and no error.
    EXPECT_EQ(runTask(dao.requeueWithRetry(id + 100)), 0);

    // Interrupted transfers: with onlyUnpublished a row whose journal reached
    // a later phase stays "downloading".
    const struct {
        const char* song;
        const char* journal;
        bool requeuedWhenOnlyUnpublished;
    } interrupted[] = {
        {"none", nullptr, true},
        {"transferring", "{\"phase\":\"transferring\",\"part\":\"/d/x\"}", true},
        {"published", "{\"phase\":\"published\"}", false},
        {"spaced", "{\"phase\": \"transferring\"}", false},
    };
    // With the restriction two of the four rows are queued again, "none" and "transferring".
    // Without it all four are.
    for (bool onlyUnpublished : {true, false}) {
        SCOPED_TRACE(onlyUnpublished);
        runTask(dao.clearQueue());
        for (const auto& row : interrupted) {
            DownloadQueueTableCompanion change = entry(QLatin1String(row.song), DownloadStatus::downloading);
            // A progress other than 0 shows later whether a row was touched: one that was queued
            // again reads 0.0, the others still 0.4.
            change.progress = 0.4;
            if (row.journal) {
                change.finishJournal = std::optional<QString>(QLatin1String(row.journal));
            }
            runTask(dao.insertEntry(change));
        }
        // A paused row is not an interrupted transfer, so it must keep its state in both passes.
        runTask(dao.insertEntry(entry(QStringLiteral("paused"), DownloadStatus::paused)));
        int expected = 0;
        QStringList expectedRows;
        for (const auto& row : interrupted) {
            // Computes the expected state row by row in insertion order, which matches the ORDER
            // BY id of the query below.
            const bool requeued = !onlyUnpublished || row.requeuedWhenOnlyUnpublished;
            expected += requeued ? 1 : 0;
            expectedRows.append(QLatin1String(row.song) + (requeued ? QStringLiteral(" queued 0.0")
                                                                    : QStringLiteral(" downloading 0.4")));
        }
        expectedRows.append(QStringLiteral("paused paused 0.0"));
        EXPECT_EQ(runTask(dao.requeueInterrupted(onlyUnpublished)), expected);
        EXPECT_EQ(texts(QStringLiteral("SELECT song_id || ' ' || status || ' ' || progress FROM download_queue "
                                       "ORDER BY id")),
                  expectedRows);
    }
}

TEST_F(OutgoingQueueTest, AClaimUpdateWritesTheRowsStateAndRedactsTheError)
{
    ScrobbleDao dao(*db_);
    addSong(QStringLiteral("s1"));
    exec(QStringLiteral("INSERT INTO scrobble_queue (song_id, submission, created_at, next_attempt_at, expires_at, "
                        "session_key) VALUES ('s1', 1, ?, ?, ?, 'k')"),
         {kNow, kNow, kNow + 3600});
    // count returns the first number of the query, and with a single row in the table that is its
    // id.
    const qint64 id = count(QStringLiteral("SELECT id FROM scrobble_queue"));
    ASSERT_TRUE(runTask(dao.claimScrobble(id, at(kNow))));
    // Writes the attempts, the next attempt time and the error in one statement and returns the
    // number of rows changed. The URL in the error carries login values, which must not be stored.
    EXPECT_EQ(runTask(dao.updateClaim(id, 2, at(kNow + 60), QStringLiteral("https://s.example/rest?t=tok&s=salt9"))),
              1);
    const QString row = texts(QStringLiteral("SELECT next_attempt_at || ' ' || attempts || ' ' || last_error "
                                             "FROM scrobble_queue"))
                            .value(0);
    EXPECT_TRUE(row.startsWith(QString::number(kNow + 60) + QStringLiteral(" 2 "))) << row.toStdString();
    EXPECT_FALSE(row.contains(QLatin1String("salt9"))) << row.toStdString();
    // Setting the next attempt back to kNow makes the claimed row due again, so this call can also
    // release a claim. An empty error is accepted.
    EXPECT_EQ(runTask(dao.updateClaim(id, 0, at(kNow), std::nullopt)), 1);
    EXPECT_EQ(runTask(dao.getDueScrobbles(at(kNow))).size(), 1) << "a released claim is due again";
    // An unknown row id changes nothing and gives 0.
    EXPECT_EQ(runTask(dao.updateClaim(id + 1, 0, at(kNow), std::nullopt)), 0);
}

TEST(DownloadFinishJournalTest, OnlyAJournalStillTransferringCountsAsUnpublished)
{
    const struct {
        std::optional<QString> journal;
        bool beyond;
    } cases[] = {
        {std::nullopt, false},
        {QStringLiteral("{\"phase\":\"transferring\"}"), false},
        {QStringLiteral("{\"phase\":\"published\"}"), true},
        {QStringLiteral("not json"), true},
        {QStringLiteral("[1]"), true},
    };
    for (const auto& c : cases) {
        DownloadQueueTableData row;
        row.finishJournal = c.journal;
        EXPECT_EQ(DownloadQueueDao::hasFinishJournalBeyondTransfer(row), c.beyond) << c.journal.value_or("none").toStdString();
    }
}

} // namespace
} // namespace tarlo
