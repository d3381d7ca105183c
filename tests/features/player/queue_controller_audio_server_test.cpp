// The queue controller against the engine on libmpv decks, over a library
// synced from supysonic: replacements and their options, remote songs and
// their storage, appends of the mixes, the action error channel, and the
// edits of the queue views (removal, undo, reorder, taps during drags).

#include "queue_controller_fixture.h"

#include "api/lrclib_client.h"
#include "common/operation_cancelled_exception.h"
#include "features/integrations/integration_test_support.h"
#include "features/player/data/lyrics_resolver.h"
#include "providers/playback_state_cells.h"
#include "support/database_reader_blocker.h"
#include "support/logged_warnings.h"
#include "support/loopback_http_server.h"

#include <QUrlQuery>

#include <vector>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Tests name songs by small numbers, the places in songs_, so a start queue and an expected queue
// can be read side by side as {0, 1, 2}. The helpers turn such picks into the three kinds of input
// the controller takes: ids, stored rows and remote songs.
class QueueControllerServerTest : public QueueControllerTest {
protected:
    // Song ids by their place in the synced library; -1 is a blank id.
    QStringList ids(const std::vector<int>& picks) const
    {
        QStringList out;
        for (const int pick : picks) {
            // The blank id is two spaces rather than an empty string, so a plain emptiness check
            // in the controller would not be enough to drop it.
            out.append(pick < 0 ? QStringLiteral("  ") : songs_.at(pick));
        }
        return out;
    }

    QList<SongsTableData> rows(const std::vector<int>& picks)
    {
        QList<SongsTableData> out;
        for (const int pick : picks) {
            // The lookup result is dereferenced directly, so a pick has to be a place in songs_
            // whose row is stored. Unlike ids(), this helper has no meaning for -1.
            out.append(*runTask(library_->getSongById(songs_.at(pick))));
        }
        return out;
    }

    QList<Song> remote(const std::vector<int>& picks)
    {
        QList<Song> out;
        for (const int pick : picks) {
            out.append(serverSong(songs_.at(pick)));
        }
        return out;
    }
};

// ---------------------------------------------------------------- replacements

TEST_F(QueueControllerServerTest, ReplacementsClampTheirStartClearOnEmptyInputAndCountTheirGenerations)
{
    // Selects which of the controller's three replacement calls a case goes through, so that one
    // table holds them to the same rules.
    enum class Entry { rows, ids, remote };
    struct Case {
        const char* name;
        Entry entry;
        std::vector<int> songs;
        int startIndex = 0;
        bool notify = true;
        std::vector<int> expectedQueue;
        // The song selected afterwards; -1: not checked.
        int expectedCurrent = -1;
    };
    // Traced: a start of 9 over three rows becomes place 2, and -4 becomes place 0. In {0, -1, 1,
    // 2} the blank drops out, leaving {0, 1, 2}. The remote list {0, 1, 0} has three entries but
    // only two distinct stored rows, so reading it back gives fewer rows than were asked for; the
    // expected queue still holds the repeated song.
    const Case cases[] = {
        {"no rows clear the queue", Entry::rows, {}, 0, true, {}},
        {"only blank ids clear the queue", Entry::ids, {-1, -1}, 0, true, {}},
        {"no remote songs clear the queue", Entry::remote, {}, 0, true, {}},
        {"a start beyond the rows plays the last one", Entry::rows, {0, 1, 2}, 9, true, {0, 1, 2}, 2},
        {"a negative start plays the first id", Entry::ids, {0, -1, 1, 2}, -4, true, {0, 1, 2}, 0},
        {"a remote list holding a song twice is read back short and played by ids", Entry::remote, {0, 1, 0}, 1,
         true, {0, 1, 0}},
        {"a replacement of a mix leaves the epoch", Entry::rows, {3}, 0, false, {3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from two other songs makes a cleared queue distinguishable from one that was
        // never touched. The counters are read after this, so they measure only the replacement
        // under test.
        queue(ids({4, 5}));
        const int generation = controller_->generation();
        const int epoch = epoch_.value();
        const QueuePlayOptions options{.startIndex = c.startIndex, .autoPlay = false,
                                       .notifyMixSessionReset = c.notify};
        switch (c.entry) {
        case Entry::rows:
            runTask(controller_->playSongs(rows(c.songs), options), kLong);
            break;
        case Entry::ids:
            runTask(controller_->playSongIds(ids(c.songs), options), kLong);
            break;
        case Entry::remote:
            runTask(controller_->playRemoteSongs(remote(c.songs), options), kLong);
            break;
        }
        EXPECT_TRUE(settlesAt(ids(c.expectedQueue))) << engineQueue().join(QLatin1Char(',')).toStdString();
        // Only growth is asked of the generation, because one call may raise it more than once on
        // its way. The epoch below is held to an exact count.
        EXPECT_GT(controller_->generation(), generation);
        EXPECT_EQ(epoch_.value(), epoch + (c.notify ? 1 : 0)) << "bumped once, also through the read-back";
        if (c.expectedCurrent >= 0) {
            const QString expected = songs_.at(c.expectedCurrent);
            // The selection is polled apart from the queue, since the snapshot may name the new
            // current song later than the queue shows its rows.
            EXPECT_TRUE(waitUntil([&] { return handler_->playbackSnapshot().currentSongId == expected; }, kLong))
                << handler_->playbackSnapshot().currentSongId.value_or(QStringLiteral("none")).toStdString() << " playing "
                << handler_->playbackSnapshot().playing;
        }
    }
}

// Two replacements overlap: the first is started and left unfinished while the second runs to its
// end. Finishing the older one afterwards gives it the chance to overwrite the newer queue or to
// prewarm its own songs, and neither may happen.
TEST_F(QueueControllerServerTest, ALaterReplacementWinsAndOnlyItPrewarmsLyrics)
{
    queue(ids({4}));
    // Drops what the seeding queue prewarmed, so that the final comparison covers the two
    // competing replacements alone.
    prewarmed_.clear();
    // A QCoro task starts running when it is created, so this replacement is already under way
    // before the next statement. Holding the task instead of awaiting it is what creates the
    // overlap.
    auto first = controller_->tryRunAction(
        [this] { return controller_->playSongIds(ids({0, 1}), {.autoPlay = false}); },
        QStringLiteral("replace"));
    runTask(controller_->playSongIds(ids({2, 3}), {.autoPlay = false}), kLong);
    runTask(std::move(first), kLong);
    EXPECT_TRUE(settlesAt(ids({2, 3})));
    EXPECT_EQ(prewarmed_, ids({2, 3}));
}

// A local server plays the lyrics service and notes the title in each request. It answers 404
// throughout, so no lyrics are found and the noted titles show which songs were looked up.
TEST_F(QueueControllerServerTest, LyricsArePrewarmedAtLrclibForThreeSongsFromTheSelection)
{
    QStringList asked;
    // The handler writes to asked by reference, so the list is declared before the server and
    // outlives it.
    LoopbackHttpServer lrclib([&asked](const LoopbackHttpServer::Request& request) {
        asked.append(request.queryValue(QStringLiteral("track_name")));
        return LoopbackHttpServer::Response::json(R"({"code":404,"name":"TrackNotFound"})", 404, "Not Found");
    });
    IntegrationHarness harness;
    LrclibClient client(harness.factory.createExternalHttpClient(IntegrationService::lrclib,
                                                                 LrclibClient::baseOptions(lrclib.baseUrl())));
    // Counts finished lookups, not requests. Waiting on it ensures that the lookups being checked
    // have sent their requests before the titles are compared.
    int resolved = 0;
    // Replaces the fixture's prewarm hook with a real resolver. The hook refers to client and
    // resolved, which are locals of this test, so the waits below also keep those locals alive
    // until the counted lookups have finished.
    prewarm_ = [this, &client, &resolved](QString id) -> QCoro::Task<void> {
        const std::optional<SongsTableData> row = co_await library_->getSongById(id);
        LyricsResolveOptions options;
        options.lookup = lyricsLookupFor(row, std::nullopt);
        LyricsResolver resolver(*library_, &client, nullptr);
        co_await resolver.resolve(id, options);
        ++resolved;
    };
    // The server sees titles while the tests pick ids, so the expected ids are translated through
    // the library before comparing.
    auto titlesOf = [this](const QStringList& songIds) {
        QStringList titles;
        for (const QString& id : songIds) {
            titles.append(runTask(library_->getSongById(id))->title);
        }
        return titles;
    };

    // With five songs and a start of 2, the window of three is places 2, 3 and 4. Places 0 and 1
    // lie before the selection and must not be asked for.
    runTask(controller_->playSongIds(ids({0, 1, 2, 3, 4}), {.startIndex = 2, .autoPlay = false}), kLong);
    ASSERT_TRUE(waitUntil([&] { return resolved == 3; }, kLong));
    // One lookup may send several requests for the same title, and the order between songs is not
    // fixed, so both sides are compared as sorted sets.
    asked.removeDuplicates();
    asked.sort();
    QStringList expected = titlesOf(ids({2, 3, 4}));
    expected.sort();
    EXPECT_EQ(asked, expected) << "the selection and the two after it";

    // Only the titles are reset. The counter runs on, which is why the next wait expects 4: three
    // from the replacement and one from play next.
    asked.clear();
    runTask(controller_->playNext(songs_.at(5)), kLong);
    ASSERT_TRUE(waitUntil([&] { return resolved == 4; }, kLong));
    asked.removeDuplicates();
    EXPECT_EQ(asked, titlesOf(ids({5}))) << "play next prewarms that song alone";
}

TEST_F(QueueControllerServerTest, PlayNextGoesAfterTheCurrentSongAndBlankIdsDoNothing)
{
    // Song 0 is the current one, so play next has to insert at place 1, while an ordinary add goes
    // to the end.
    queue(ids({0, 1, 2}));
    runTask(controller_->addToQueue(QStringLiteral("   ")), kLong);
    runTask(controller_->playNext(QString()), kLong);
    EXPECT_EQ(engineQueue(), ids({0, 1, 2}));
    // The padded id must be trimmed before use: the queue is expected to hold the bare id, between
    // songs 0 and 1.
    runTask(controller_->playNext(QStringLiteral(" ") + songs_.at(3) + QStringLiteral(" ")), kLong);
    EXPECT_TRUE(settlesAt(ids({0, 3, 1, 2})));
    runTask(controller_->addToQueue(songs_.at(4)), kLong);
    EXPECT_TRUE(settlesAt(ids({0, 3, 1, 2, 4})));
}

// ---------------------------------------------------------------- remote songs

// A failing link write is answered by a song write without links. That write
// leaves the link columns out: a song stored before keeps its album and artist.
TEST_F(QueueControllerServerTest, RemoteSongsWhoseArtistCannotBeWrittenAreStoredWithoutNewLinksAndPlayed)
{
    Song kept;
    kept.id = QStringLiteral("ext-kept");
    kept.title = QStringLiteral("Kept");
    kept.albumId = QStringLiteral("ext-album");
    kept.album = QStringLiteral("Outside Album");
    kept.artistId = QStringLiteral("ext-artist");
    kept.artist = QStringLiteral("Outside Artist");
    // Stored before the trigger exists and with its links intact. This is the state that the later
    // write without links must leave alone.
    runTask(controller_->persistProvisionalSongs({kept}), kLong);
    // The trigger aborts the insert of this one artist and nothing else, so the link write fails
    // while a plain song write can still succeed. Both songs are then played in one call, which
    // puts the kept song in the same batch as the failing one.
    exec(QStringLiteral("CREATE TRIGGER refuse_artist BEFORE INSERT ON artists WHEN NEW.id = 'ext-refused' "
                        "BEGIN SELECT RAISE(ABORT, 'artist refused'); END"));
    Song fresh;
    fresh.id = QStringLiteral("ext-fresh");
    fresh.title = QStringLiteral("Fresh");
    fresh.albumId = QStringLiteral("ext-album-2");
    fresh.artistId = QStringLiteral("ext-refused");
    fresh.artist = QStringLiteral("Refused");

    runTask(controller_->playRemoteSongs({kept, fresh}, {.autoPlay = false}), kLong);

    EXPECT_TRUE(settlesAt({QStringLiteral("ext-kept"), QStringLiteral("ext-fresh")}));
    const std::optional<SongsTableData> storedFresh = runTask(library_->getSongById(QStringLiteral("ext-fresh")));
    ASSERT_TRUE(storedFresh.has_value());
    EXPECT_EQ(storedFresh->albumId, std::nullopt);
    EXPECT_EQ(storedFresh->artistId, std::nullopt);
    // The test never sets this flag on the song itself.
    EXPECT_TRUE(storedFresh->isExternal);
    const std::optional<SongsTableData> storedKept = runTask(library_->getSongById(QStringLiteral("ext-kept")));
    ASSERT_TRUE(storedKept.has_value());
    EXPECT_EQ(storedKept->albumId, QStringLiteral("ext-album")) << "the retry must not clear stored links";
    EXPECT_EQ(storedKept->artistId, QStringLiteral("ext-artist"));
    // The refused artist must not leave the album of the same song behind as a half-written link.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM albums WHERE id = 'ext-album-2'")), 0);
}

TEST_F(QueueControllerServerTest, RemoteSongsThatCannotBeStoredFailTheSelection)
{
    queue(ids({4}));
    // Here the song row itself is refused, so leaving out the links does not help either. The
    // failure has to reach tryRunAction, which returns false and publishes one error carrying the
    // database's own message.
    exec(QStringLiteral("CREATE TRIGGER refuse_song BEFORE INSERT ON songs WHEN NEW.id = 'ext-never' "
                        "BEGIN SELECT RAISE(ABORT, 'song refused'); END"));
    Song never;
    never.id = QStringLiteral("ext-never");
    never.title = QStringLiteral("Never");
    const bool ok = runTask(controller_->tryRunAction(
                                [&] { return controller_->playRemoteSongs({never}); },
                                QStringLiteral("playNow")),
                            kLong);
    EXPECT_FALSE(ok);
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_.first().description.contains(QStringLiteral("song refused")));
    EXPECT_TRUE(waitUntil([&] { return !handler_->playbackSnapshot().isLoading; }, kLong))
        << "the engine ends the provisional load as failed";
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 'ext-never'")), 0);
}

// An outside copy of a library song is relinked once it is queued: the
// engine's queue names the library song, and cached matches go stale. The
// engine takes the new id before the database moves the row.
TEST_F(QueueControllerServerTest, AQueuedOutsideCopyIsRelinkedToTheLibrarySong)
{
    // The start-up backfill of the search texts, which the matching reads.
    runTask(library_->refreshSongSearchText(), kLong);
    // The copy shares the library song's descriptive data but has another id and no album or
    // artist ids, so those ids cannot be what the match rests on.
    Song copy = serverSong(songs_.at(0));
    copy.id = QStringLiteral("ext-copy-of-first");
    copy.albumId.reset();
    copy.artistId.reset();
    copy.isExternal = true;
    runTask(controller_->playRemoteSongs({copy}, {.autoPlay = false}), kLong);
    EXPECT_TRUE(settlesAt({songs_.at(0)})) << engineQueue().join(QLatin1Char(',')).toStdString();
    // Polled separately because the queue may already name the library song while the row under
    // the outside id is still in the database.
    EXPECT_TRUE(waitUntil(
        [&] { return count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 'ext-copy-of-first'")) == 0; }, kLong));
    EXPECT_EQ(identityRemaps_, 1);
}

// ---------------------------------------------------------------- appends of the mixes

TEST_F(QueueControllerServerTest, AppendedRecommendationsReportWhatTheEngineReallyAdded)
{
    queue(ids({0, 1}));
    // A baseline for showing that a batch of blank ids ends before anything is stored, not merely
    // before the engine is reached.
    const qint64 storedSongs = count(QStringLiteral("SELECT count(*) FROM songs"));

    Song blank;
    blank.id = QStringLiteral("   ");
    blank.title = QStringLiteral("Nothing");
    EXPECT_EQ(runTask(controller_->appendRecommendations({blank, blank}, [] { return true; }), kLong),
              RecommendationQueueResult::empty());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs")), storedSongs) << "nothing was written";

    // The callback tells whether the mix still wants its songs. The song passed here is a valid
    // one, so only the false answer can explain the empty result.
    EXPECT_EQ(runTask(controller_->appendRecommendations(remote({2}), [] { return false; }), kLong),
              RecommendationQueueResult::empty())
        << "a mix that is no longer current adds nothing";
    EXPECT_EQ(engineQueue(), ids({0, 1}));

    // The queue already holds song 1, and the batch brings it twice more. The expected queue {0,
    // 1, 1, 1, 2} therefore has three copies, while the result lists only the two new ones and
    // song 2. Working out the additions by checking which ids were absent before would miss both
    // copies.
    QList<Song> batch = remote({1, 1, 2});
    // Padding one id checks that the queue and the reported result both use the trimmed form.
    batch[2].id = QStringLiteral(" ") + batch[2].id;
    const RecommendationQueueResult result =
        runTask(controller_->appendRecommendations(batch, [] { return true; }), kLong);
    EXPECT_TRUE(settlesAt(ids({0, 1, 1, 1, 2})));
    EXPECT_EQ(result.addedSongIds, ids({1, 1, 2})) << "a song already queued counts once per copy added";
}

TEST_F(QueueControllerServerTest, AppendsRunOneAtATimeInCallOrder)
{
    queue(ids({0}));
    auto first = controller_->appendRecommendations(remote({1, 2}), [] { return true; });
    auto second = controller_->appendRecommendations(remote({3}), [] { return true; });
    // The second append is awaited first on purpose: the order of the calls decides the order in
    // the queue, not the order in which the callers wait.
    const RecommendationQueueResult b = runTask(std::move(second), kLong);
    const RecommendationQueueResult a = runTask(std::move(first), kLong);
    EXPECT_TRUE(settlesAt(ids({0, 1, 2, 3})));
    EXPECT_EQ(a.addedSongIds, ids({1, 2}));
    EXPECT_EQ(b.addedSongIds, ids({3})) << "the second append does not count the first one's songs";
}

// ---------------------------------------------------------------- the action error channel

TEST_F(QueueControllerServerTest, WithoutAHandlerActionsFailWithTheBootstrapsReason)
{
    using R = PlaybackUnavailableReason;
    struct Case {
        AudioBootstrapStatus status;
        R reason;
    };
    // A bootstrap that is ready while no handler is attached still counts as unavailable. The
    // other two states pass their own reason on.
    const Case cases[] = {{AudioBootstrapStatus::initializing, R::initializing},
                          {AudioBootstrapStatus::ready, R::unavailable},
                          {AudioBootstrapStatus::failed, R::startupFailed}};
    attached_ = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(audioBootstrapStatusText(c.status).toStdString());
        bootstrap_ = AudioBootstrapState{.status = c.status, .message = QStringLiteral("audio is not there")};
        errors_.clear();
        // The warning count runs on from case to case, so each pass compares against its own
        // baseline. The published errors are cleared instead.
        const int warnings = warningsContaining(QStringLiteral("Playback action error (action=replace)"));
        const int generation = controller_->generation();
        const int epoch = epoch_.value();
        const bool ok = runTask(controller_->tryRunAction(
                                    [this] { return controller_->playSongIds(ids({0})); },
                                    QStringLiteral("replace")),
                                kLong);
        EXPECT_FALSE(ok);
        EXPECT_EQ(warningsContaining(QStringLiteral("Playback action error (action=replace)")), warnings + 1);
        ASSERT_EQ(errors_.size(), 1);
        try {
            // The published error holds the original exception. Rethrowing it is the way to check
            // its concrete type and read its reason and message.
            std::rethrow_exception(errors_.first().error);
        } catch (const PlaybackUnavailableException& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.playbackMessage(), QStringLiteral("audio is not there"));
        } catch (...) {
            ADD_FAILURE() << "not a PlaybackUnavailableException";
        }
        EXPECT_EQ(controller_->generation(), generation + 1) << "raised before the handler was asked for";
        EXPECT_EQ(epoch_.value(), epoch) << "no replacement was announced";
    }
}

TEST_F(QueueControllerServerTest, ACancelledActionReportsNothingAndPublishedErrorsCarryNoCredentials)
{
    const qint64 before = test::lastWarningMark();
    EXPECT_FALSE(runTask(controller_->tryRunAction(
        []() -> QCoro::Task<void> {
            // The co_return below is never reached but makes the lambda a coroutine, so the
            // exception travels through the returned task instead of escaping from the call
            // itself.
            throw OperationCancelledException(QStringLiteral("superseded"));
            co_return;
        },
        QStringLiteral("playNow"))));
    EXPECT_TRUE(errors_.isEmpty());
    EXPECT_EQ(test::lastWarningMark(), before);

    // The password sits in the query of a URL inside the exception text. It must be missing both
    // from the error shown to the user and from the log, although the failure itself is still
    // reported in both.
    const QString leaked = QStringLiteral("http://music.example/rest/stream.view?u=me&p=hunter2&id=1");
    EXPECT_FALSE(runTask(controller_->tryRunAction(
        [leaked]() -> QCoro::Task<void> {
            throw std::runtime_error(("request failed: " + leaked).toStdString());
            co_return;
        },
        QStringLiteral("addToQueue"))));
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_FALSE(errors_.first().description.contains(QStringLiteral("hunter2")));
    EXPECT_EQ(warningsContaining(QStringLiteral("hunter2")), 0);
    EXPECT_EQ(warningsContaining(QStringLiteral("Playback action error (action=addToQueue)")), 1);
}

// ---------------------------------------------------------------- edits

TEST_F(QueueControllerServerTest, RemovalsFindTheirRowOrRemoveNothing)
{
    // The index is where the caller believes the row to be, and the song is what it saw there. A
    // case is stale when the two no longer agree.
    struct Case {
        const char* name;
        std::vector<int> queue;
        int index;
        int song;
        // While an undo holds the edit chain (it reads the database), the
        // queue is replaced; this removal waits behind it.
        bool replacedWhileWaiting = false;
        bool removed = true;
        std::vector<int> after;
        std::optional<int> next;
    };
    // Traced: with {0, 1, 2, 3}, index 1 and song 3, place 1 holds song 1, but song 3 occurs once,
    // at place 3, so that row goes. With {0, 2, 1, 2}, index 0 and song 2, the song is at places 1
    // and 3; the choice would be a guess, so nothing goes.
    const Case cases[] = {
        {"the row at the index", {0, 1, 2, 3}, 2, 2, false, true, {0, 1, 3}, 3},
        {"the last row has no next song", {0, 1, 2}, 2, 2, false, true, {0, 1}, std::nullopt},
        {"a stale index finds the song's only other place", {0, 1, 2, 3}, 1, 3, false, true, {0, 1, 2},
         std::nullopt},
        {"a stale index with the song queued twice removes nothing", {0, 2, 1, 2}, 0, 2, false, false,
         {0, 2, 1, 2}},
        {"a stale index after a replacement removes nothing", {0, 1, 2, 3}, 0, 3, true, false, {0, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue(ids(c.queue));
        std::optional<QCoro::Task<void>> holding;
        // Every reader busy until the replacement: the undo's read cannot
        // finish before it, however fast a reader would have been.
        std::optional<DatabaseReaderBlocker> readers;
        if (c.replacedWhileWaiting) {
            // Gives the undo something to restore and leaves {0, 2, 3}. Song 3 is then unique at
            // place 2, so without the generation change the waiting removal would find it despite
            // its stale index.
            const std::optional<QueueRemoval> first = runTask(controller_->removeAt(1, songs_.at(c.queue[1])), kLong);
            ASSERT_TRUE(first.has_value());
            readers.emplace(*db_);
            // The undo starts here and stops at its database read, keeping its turn in the chain.
            // It has to be started before the removal below, or the removal would not have to
            // wait.
            holding.emplace(controller_->undoRemoval(*first));
        }
        auto removal = controller_->removeAt(c.index, songs_.at(c.song));
        if (c.replacedWhileWaiting) {
            // Raising the generation stands in for a replacement while the rows stay as they are.
            // The final {0, 2, 3} thus shows that neither the undo nor the removal touched the
            // queue. The readers are released only afterwards, so the undo cannot complete under
            // the old generation.
            controller_->nextGeneration();
            readers->release();
            runTask(std::move(*holding), kLong);
        }
        const std::optional<QueueRemoval> result = runTask(std::move(removal), kLong);
        EXPECT_EQ(result.has_value(), c.removed);
        EXPECT_TRUE(settlesAt(ids(c.after))) << engineQueue().join(QLatin1Char(',')).toStdString() << " shown "
                                             << controller_->state().join(QLatin1Char(',')).toStdString();
        if (result) {
            EXPECT_EQ(result->songId, songs_.at(c.song));
            // The next song is the one that followed the removed row, and is absent when that row
            // was the last. Undo uses it to find the place again.
            EXPECT_EQ(result->nextSongId, c.next ? std::optional<QString>(songs_.at(*c.next)) : std::nullopt);
            EXPECT_EQ(result->queueAfter, ids(c.after));
            EXPECT_FALSE(result->wasOnlyItem);
        }
    }
}

TEST_F(QueueControllerServerTest, UndoPutsTheSongBackWhereItWas)
{
    // The index refers to the queue at the moment of that step. After song 2 leaves {0, 1, 2, 3},
    // song 3 has moved to place 2, hence Step{2, 3}.
    struct Step {
        int index;
        int song;
    };
    struct Case {
        const char* name;
        std::vector<int> queue;
        Step removal;
        // Removed after the removal and before its undo.
        std::optional<Step> alsoRemoved;
        bool replacedBeforeUndo = false;
        std::vector<int> afterUndo;
    };
    // Traced for the second case: removing song 2 and then song 0 leaves {1, 3}. The old place 2
    // would now be the end and give {1, 3, 2}; going in front of the old next song 3 gives {1, 2,
    // 3}. In the third case song 3 is gone too, so the old place 2 is used in {0, 1}, which is its
    // end.
    const Case cases[] = {
        {"nothing else changed: its old place", {0, 1, 2, 3}, {1, 1}, std::nullopt, false, {0, 1, 2, 3}},
        {"a row before it went too: in front of its old next song", {0, 1, 2, 3}, {2, 2}, Step{0, 0}, false,
         {1, 2, 3}},
        {"its old next song went too: its old place clamped", {0, 1, 2, 3}, {2, 2}, Step{2, 3}, false, {0, 1, 2}},
        {"the only row: nothing", {0}, {0, 0}, std::nullopt, false, {}},
        {"the queue was replaced since: nothing", {0, 1, 2}, {1, 1}, std::nullopt, true, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue(ids(c.queue));
        const std::optional<QueueRemoval> removal =
            runTask(controller_->removeAt(c.removal.index, songs_.at(c.removal.song)), kLong);
        ASSERT_TRUE(removal.has_value());
        EXPECT_EQ(removal->wasOnlyItem, c.queue.size() == 1);
        if (c.alsoRemoved) {
            ASSERT_TRUE(runTask(controller_->removeAt(c.alsoRemoved->index, songs_.at(c.alsoRemoved->song)), kLong));
        }
        if (c.replacedBeforeUndo) {
            queue(ids({4, 5}));
        }
        // An undo that no longer applies must also stay quiet, so errors are collected from this
        // point only.
        errors_.clear();
        runTask(controller_->undoRemoval(*removal), kLong);
        EXPECT_TRUE(settlesAt(ids(c.afterUndo))) << engineQueue().join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(errors_.isEmpty());
    }
}

TEST_F(QueueControllerServerTest, ADragShowsItsResultAtOnceAndTheEngineGetsTheIndicesUnchanged)
{
    queue(ids({0, 1, 2}));
    // The target counts the gaps of the list before the row is taken out. Moving place 0 to gap 2
    // puts the row behind song 1, which gives {1, 0, 2} and not {1, 2, 0}. Adjusting the index a
    // second time on the way to the engine would leave the order unchanged.
    auto move = controller_->reorder(0, 2);
    EXPECT_EQ(controller_->state(), ids({1, 0, 2})) << "shown before the engine answers";
    runTask(std::move(move), kLong);
    EXPECT_TRUE(settlesAt(ids({1, 0, 2})));
    EXPECT_EQ(controller_->pendingReorders(), 0);

    // Moving upwards needs no such shift: place 2 of {1, 0, 2} goes to the front and gives {2, 1,
    // 0}.
    runTask(controller_->reorder(2, 0), kLong);
    EXPECT_TRUE(settlesAt(ids({2, 1, 0})));
}

TEST_F(QueueControllerServerTest, ATapDuringTwoDragsPlaysTheRowTheListenerSaw)
{
    queue(ids({0, 1, 2, 3}));
    // Neither drag is awaited before the tap. The shown queue goes from {0, 1, 2, 3} to {1, 0, 2,
    // 3} and then to {3, 1, 0, 2}, while the engine may still be behind.
    auto first = controller_->reorder(0, 2);
    auto second = controller_->reorder(3, 0);
    ASSERT_EQ(controller_->state(), ids({3, 1, 0, 2}));
    // The tapped row shows song 0 at place 2.
    auto tap = controller_->playAt(2);
    // The tap is finished last, after both moves. Place 2 held song 2 before the drags and song 1
    // of neither order, so playing song 0 shows that the tap was read against the queue on screen.
    runTask(std::move(first), kLong);
    runTask(std::move(second), kLong);
    runTask(std::move(tap), kLong);
    EXPECT_TRUE(settlesAt(ids({3, 1, 0, 2})));
    EXPECT_TRUE(waitUntil([&] { return handler_->playbackSnapshot().currentSongId == songs_.at(0); }, kLong));
    EXPECT_EQ(handler_->playbackSnapshot().currentIndex, 2);
}

TEST_F(QueueControllerServerTest, WaitingForAChangeThatNeverComesGivesNoneAfterTwoSeconds)
{
    queue(ids({0, 1}));
    // The argument is the queue the caller already knows. Passing the current state leaves nothing
    // to report, so the wait runs out and gives no value.
    EXPECT_EQ(runTask(controller_->waitForQueueChange(controller_->state()), kLong), std::nullopt);
    EXPECT_EQ(runTask(controller_->waitForQueueChange(ids({1})), kLong), ids({0, 1}))
        << "a state that differs already is returned at once";
}

} // namespace
} // namespace tarlo
