// The queue cells inside the whole graph, with the real engine assembly on
// libmpv (null output) playing downloaded tones: the controller follows the
// engine, the retained artist songs end with a replacement, and the ways in
// from collections (song taps, album cards, radio, play/pause).

#include "app/wiring/player_screens.h"
#include "audio/audio_test_support.h"
#include "app/wiring/player_wiring.h"
#include "database/daos/cache_dao.h"
#include "database/tarlo_database.h"
#include "../features/server/fake_reachability_inputs.h"
#include "features/player/domain/queue_row_key.h"
#include "features/player/presentation/collection_playback.h"
#include "features/player/presentation/queue_list_model.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "graph_test_support.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/library_cells.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"
#include "support/event_flush.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Drives the queue cells, the collection entry points and the list model against a real engine
// that plays one generated tone to a null output. The fixture isolates the home directory and the
// session bus, builds the graph, and stores songs as finished downloads so that no server is
// needed. Tests that play call startPlayback first, then add songs, then act through the
// controller, the collection functions or the model. Results come back asynchronously through
// several cells, so the checks poll with this long limit instead of reading once.
constexpr auto kLong = 45s;

class QueueCellsAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded";
        // Set before the graph exists, so the engine assembly it later starts finds the null
        // output and needs no sound device.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        // qgetenv gives a null byte array when the variable is not set, which TearDown uses to
        // tell "unset" from "set but empty".
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // The address names a socket path inside the temporary home where nothing listens, so the
        // test cannot reach the desktop's real session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.dir.filePath("no-bus")).toUtf8());
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &network_;
        graph_ = std::make_unique<AppGraph>(overrides);
        // Thirty seconds of sine tone: long enough that a song does not end while a test is
        // looking at it, and equal to the duration written in the song rows.
        tone_ = audio_.make(QStringLiteral("tone.flac"), 30.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(tone_.isEmpty());
    }

    void TearDown() override
    {
        // A failed assertion in SetUp still leads here, possibly before the graph was made, hence
        // the check.
        if (graph_) {
            runTask(graph_->dispose(), kLong);
            graph_.reset();
        }
        MpvAudioBackend::setTestAudioOutput({});
        // Restores the environment exactly: a variable that was absent is removed again instead of
        // being left behind empty, since it is shared by the whole process.
        if (savedBus_.isNull()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
        }
    }

    // Brings up the engine and waits until a handler is attached. Tests about the state without a
    // handler leave this call out or make it later. On a timeout the bootstrap's own message is
    // printed.
    void startPlayback()
    {
        graph_->audioBootstrap().ensureStarted();
        ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong))
            << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
    }

    // Downloaded songs of one album, each playing the generated tone.
    QStringList addDownloadedAlbum(const QString& albumId, int count)
    {
        // The ids are built from the album id and a track number counted from 1, while the
        // returned list counts from 0: for "al" and 3 the list is al-s1, al-s2, al-s3, so ids[2]
        // is the song titled "Tone 3".
        QStringList ids;
        runTask(graph_->database().execute(QStringLiteral("INSERT INTO albums (id, name) VALUES (?, 'Tones')"),
                                           {albumId}));
        CacheDao cache(graph_->database());
        for (int i = 1; i <= count; ++i) {
            const QString id = albumId + QStringLiteral("-s") + QString::number(i);
            ids.append(id);
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO songs (id, title, album_id, track, duration, suffix) "
                               "VALUES (?, ?, ?, ?, 30, 'flac')"),
                {id, QStringLiteral("Tone %1").arg(i), albumId, qint64(i)}));
            // Each song points at the same tone file and is recorded as a complete, permanent
            // download, which lets the engine play it from disk.
            runTask(cache.upsertCachedTrack(CachedTracksTableCompanion::insert(
                id, tone_, QFileInfo(tone_).size(), QStringLiteral("flac"), QDateTime::currentDateTimeUtc(),
                CacheType::permanent, DownloadStatus::complete)));
        }
        return ids;
    }

    QList<SongsTableData> rowsOf(const QStringList& ids)
    {
        LibraryDao dao(graph_->database());
        return runTask(dao.getSongsByIds(ids));
    }

    // Saves a copy of the current settings with this one value changed, so the others stay as they
    // are. The refresh makes the settings cell read the saved row, and the wait lasts until the
    // derived preference agrees; without it a following tap could still see the old value.
    void setAlbumQueue(bool on)
    {
        AppSettingsModel::Changes changes;
        changes.albumQueueEnabled = on;
        runTask(graph_->settingsRepository().saveAll(graph_->appSettings().model().copyWith(changes)));
        graph_->appSettings().refresh();
        ASSERT_TRUE(waitUntil([&] { return graph_->preferences().albumQueueEnabled().value() == on; }, kLong));
    }

    QueueController& controller() { return graph_->queue().controller(); }

    // Compares the complete list, so order and repeated songs count too. It returns false after
    // the time limit instead of failing, which leaves the caller to choose EXPECT or ASSERT.
    bool queueShows(const QStringList& ids)
    {
        return waitUntil([&] { return controller().state() == ids; }, kLong);
    }

    test::FreshHome home_;
    test::GeneratedAudio audio_;
    // The graph keeps using this reader through a raw pointer, so it is declared before graph_ and
    // is therefore destroyed after it.
    test::FakeNetworkReader network_{QList<ConnectionKind>{ConnectionKind::ethernet}};
    QByteArray savedBus_;
    QString tone_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(QueueCellsAudioTest, TheQueueFollowsTheEngineAndAReplacementEndsTheRetainedArtistSongs)
{
    startPlayback();
    const QStringList ids = addDownloadedAlbum(QStringLiteral("al"), 3);
    QueueCells& cells = graph_->queue();
    int queueChanges = 0;
    // Counted only while the test body runs: the cell outlives it.
    QObject counting;
    QObject::connect(&cells.queue(), &StateCell::changed, &counting, [&] { ++queueChanges; });
    // The retained song is deliberately not among the two that are played next, so the list starts
    // with one row of its own for the replacement to clear.
    cells.retainedArtistQueue().addAll(rowsOf({ids[2]}));
    ASSERT_EQ(cells.retainedArtistQueue().rows().size(), 1);

    // With autoPlay off the queue is loaded but does not start, which keeps the current song from
    // changing under the checks.
    runTask(controller().playSongIds(ids.mid(0, 2), {.autoPlay = false}), kLong);
    EXPECT_TRUE(queueShows(ids.mid(0, 2)));
    // A lower bound only: one replacement may notify more than once while the controller and the
    // engine settle.
    EXPECT_GE(queueChanges, 1);
    EXPECT_TRUE(cells.retainedArtistQueue().rows().isEmpty()) << "the epoch's bump ends the artist queue";

    // The lookup answers whether an id has a stored song: true for a row added above, false for an
    // id that was never inserted.
    EXPECT_TRUE(runTask(cells.queueSeedStoredLookup(ids[0])));
    EXPECT_FALSE(runTask(cells.queueSeedStoredLookup(QStringLiteral("never-stored"))));
}

TEST_F(QueueCellsAudioTest, WithoutAHandlerTheErrorCellCarriesTheReasonUntilSignOutResetsIt)
{
    // Playback never started: the bootstrap is still initialising.
    QueueCells& cells = graph_->queue();
    // tryRunAction does not let the action's exception through. It returns false and leaves the
    // exception in the error cell, which is what the next lines read.
    const bool ok = runTask(controller().tryRunAction([this] { return controller().playSongIds({QStringLiteral("x")}); },
                                                      QStringLiteral("playNow")));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(cells.playbackActionErrors().latest().has_value());
    // The cell holds a std::exception_ptr, and rethrowing it is the way to get at its type and its
    // reason.
    try {
        std::rethrow_exception(cells.playbackActionErrors().latest()->error);
    } catch (const PlaybackUnavailableException& e) {
        EXPECT_EQ(e.reason(), PlaybackUnavailableReason::initializing);
    } catch (...) {
        ADD_FAILURE() << "not a PlaybackUnavailableException";
    }
    // The reset is called directly here in place of a sign-out; afterwards the cell has no latest
    // error at all.
    cells.resetPlaybackActionErrors();
    EXPECT_FALSE(cells.playbackActionErrors().latest().has_value());
}

TEST_F(QueueCellsAudioTest, ASongTapQueuesTheCollectionOrTheTappedSongAlone)
{
    startPlayback();
    const QStringList ids = addDownloadedAlbum(QStringLiteral("al"), 4);
    // items is how many songs the list offers, counted from the first, and tapped is an index into
    // that shortened list.
    struct Case {
        const char* name;
        bool albumQueue;
        int items;
        int tapped;
        QStringList expected;
    };
    // With four songs and tapped 2, the album queue holds al-s1 to al-s4 with al-s3 current; with
    // the setting off the queue is al-s3 alone. The one-song case gives the same queue in either
    // mode.
    const Case cases[] = {
        {"with the album queue on: all from the tapped song", true, 4, 2, ids},
        {"with it off: the tapped song alone", false, 4, 2, {ids[2]}},
        {"a one-song list: that song", true, 1, 0, {ids[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setAlbumQueue(c.albumQueue);
        playLocalSongInCollection(collectionPlaybackDepsOf(*graph_), rowsOf(ids.mid(0, c.items)), c.tapped);
        EXPECT_TRUE(queueShows(c.expected));
        const QString tapped = ids[c.tapped];
        // The queue and the current song arrive through different cells, so the right queue does
        // not yet prove that the tapped song was selected. This wait checks the start position as
        // well.
        EXPECT_TRUE(waitUntil(
            [&] { return graph_->playbackState().playerState().value().currentSongId == tapped; }, kLong));
    }

    // A tap past the end does nothing; by id the same rules hold.
    const int generation = controller().generation();
    playSongIdInCollection(collectionPlaybackDepsOf(*graph_), ids, int(ids.size()));
    EXPECT_EQ(controller().generation(), generation);
    setAlbumQueue(true);
    playSongIdInCollection(collectionPlaybackDepsOf(*graph_), ids.mid(0, 3), 1);
    EXPECT_TRUE(queueShows(ids.mid(0, 3)));
}

TEST_F(QueueCellsAudioTest, AnAlbumCardShufflesACopyOfTheStoredSongs)
{
    startPlayback();
    const QStringList ids = addDownloadedAlbum(QStringLiteral("al"), 6);
    const std::shared_ptr<LibraryCells::AlbumCell> album = graph_->library().album(QStringLiteral("al"));
    // Both optionals have to be filled: the outer one once the cell has loaded, the inner one when
    // there is an album in the result. storedOrder reads through both without checking.
    ASSERT_TRUE(waitUntil([&] { return album->state().value.has_value() && album->state().value->has_value(); },
                          kLong));
    auto storedOrder = [&] {
        QStringList order;
        for (const SongsTableData& song : (*album->state().value)->songs) {
            order.append(song.id);
        }
        return order;
    };
    // Taken before playback, so a shuffle done in place on the cell's songs would show up as a
    // difference later.
    const QStringList before = storedOrder();

    runTask(playAlbumFromCard(collectionPlaybackDepsOf(*graph_), {}, QStringLiteral("al"), true), kLong);
    // The shuffled order is unknown and can by chance equal the stored one, so the test waits for
    // the size and then compares the members without regard to order.
    ASSERT_TRUE(waitUntil([&] { return controller().state().size() == ids.size(); }, kLong));
    EXPECT_TRUE(sameQueueMembers(controller().state(), ids));
    EXPECT_EQ(storedOrder(), before) << "the album cell keeps its own order";
    EXPECT_EQ(graph_->playbackState().playerState().value().shuffleMode, ShuffleModeValue::none)
        << "a shuffled card is a plain queue";

    runTask(playAlbumFromCard(collectionPlaybackDepsOf(*graph_), {}, QStringLiteral("al")), kLong);
    EXPECT_TRUE(queueShows(before)) << "without shuffle: the stored order";
}

TEST_F(QueueCellsAudioTest, PlayPauseAndRadioGoToTheEngineAndAFailedStationShowsItsNotice)
{
    // Nothing happens without a handler.
    runTask(togglePlayPause(collectionPlaybackDepsOf(*graph_), false));
    startPlayback();
    const QStringList ids = addDownloadedAlbum(QStringLiteral("al"), 2);
    runTask(controller().playSongIds(ids, {.autoPlay = false}), kLong);
    ASSERT_TRUE(queueShows(ids));

    // Records the kinds in order; starting gives "press" and pausing gives "release".
    QStringList haptics;
    PlaybackViewContext view;
    view.playbackHaptic = [&](QString kind) { haptics.append(kind); };
    QStringList notices;
    view.showErrorNotice = [&](QString text) { notices.append(text); };
    runTask(togglePlayPause(collectionPlaybackDepsOf(*graph_), false, view), kLong);
    EXPECT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value().playing; }, kLong));
    runTask(togglePlayPause(collectionPlaybackDepsOf(*graph_), true, view), kLong);
    EXPECT_TRUE(waitUntil([&] { return !graph_->playbackState().playerState().value().playing; }, kLong));
    EXPECT_EQ(haptics, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));

    // Both counters are read before the station starts and compared right after the call, without
    // waiting: the epoch and the generation go up by one before the stream has had a chance to
    // fail.
    const int epoch = graph_->queue().regularQueueReplacementEpoch().value();
    const int generation = controller().generation();
    // The device file is empty, so there is no stream to play and the station fails without any
    // network.
    InternetRadioStation station{QStringLiteral("st-1"), QStringLiteral("Nowhere"), QStringLiteral("file:///dev/null"),
                                 std::nullopt};
    toggleRadioStationPlayback(collectionPlaybackDepsOf(*graph_), view, station, false);
    EXPECT_EQ(graph_->queue().regularQueueReplacementEpoch().value(), epoch + 1);
    EXPECT_EQ(controller().generation(), generation + 1);
    EXPECT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, kLong));
    EXPECT_EQ(notices, QStringList{QString::fromUtf8(kRadioCouldNotPlay)});

    // A station whose view is gone shows nothing when it fails.
    notices.clear();
    // The check is a callback, so the outcome depends on what it answers and not on the view
    // object being gone; the notice callback itself is still set and would record a call.
    view.isMounted = [] { return false; };
    toggleRadioStationPlayback(collectionPlaybackDepsOf(*graph_), view, station, false);
    // Read after the start, which raises the epoch too; otherwise the step caused by stopping
    // could not be told apart from it.
    const int settledEpoch = graph_->queue().regularQueueReplacementEpoch().value();
    toggleRadioStationPlayback(collectionPlaybackDepsOf(*graph_), view, station, true);
    EXPECT_EQ(graph_->queue().regularQueueReplacementEpoch().value(), settledEpoch + 1)
        << "stopping the playing station bumps the epoch too";
    // Waiting for the engine to clear its queue gives a late failure time to report before the
    // notices are checked.
    runTask(graph_->audioHandler()->clearQueue(), kLong);
    EXPECT_TRUE(notices.isEmpty());
}

// ---------------------------------------------------------------- the rows of the views

struct Notice {
    QString message;
    QString actionLabel;
    // Kept, not called, when the notice arrives, so a test can press the button at a moment of its
    // choosing.
    std::function<void()> action;
};

// Reads one role from the first row to the last as text, through the same data() interface a view
// uses.
QStringList column(const QueueListModel& model, int role)
{
    QStringList values;
    for (int i = 0; i < model.rowCount(); ++i) {
        values.append(model.data(model.index(i), role).toString());
    }
    return values;
}

// The role carries the row state as an integer, which is turned back into the enum for comparison.
QList<QueueRowState> rowStates(const QueueListModel& model)
{
    QList<QueueRowState> states;
    for (int i = 0; i < model.rowCount(); ++i) {
        states.append(QueueRowState(model.data(model.index(i), QueueListModel::RowStateRole).toInt()));
    }
    return states;
}

TEST_F(QueueCellsAudioTest, QueueRowsFollowTheEngineByKeyMoveWithoutAResetAndReadTheirSongs)
{
    startPlayback();
    const QStringList ids = addDownloadedAlbum(QStringLiteral("al"), 3);
    QueueListModel model(queueListDepsOf(*graph_));
    // Checks the model's signals and indexes on each change and aborts the run when they break the
    // item model rules.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spies are attached before the first queue arrives, so the later count of 0 covers the
    // initial filling as well as both moves.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);

    // The first song is queued at places 0 and 2, so a song id cannot identify a row here.
    const QStringList queued{ids[0], ids[1], ids[0], ids[2]};
    runTask(controller().playSongIds(queued, {.autoPlay = false}), kLong);
    ASSERT_TRUE(waitUntil([&] { return model.shownIds() == queued; }, kLong));
    const QStringList keys = column(model, QueueListModel::RowKeyRole);
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 4) << "a song queued twice has two keys";
    // Rows can appear before their songs have been read; titles are compared only once all four
    // report stored.
    EXPECT_TRUE(waitUntil([&] { return rowStates(model).count(QueueRowState::stored) == 4; },
                          kLong));
    EXPECT_EQ(column(model, QueueListModel::TitleRole),
              (QStringList{QStringLiteral("Tone 1"), QStringLiteral("Tone 2"), QStringLiteral("Tone 1"),
                           QStringLiteral("Tone 3")}));

    // The first row dropped at the second place: the engine gets 0 and 2.
    model.dropRow(0, 1);
    const QStringList moved{ids[1], ids[0], ids[0], ids[2]};
    EXPECT_EQ(model.shownIds(), moved) << "shown at once";
    EXPECT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value().queueSongIds == moved; }, kLong));
    EXPECT_GE(moves.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    // Places 1 and 2 now hold the same song, so the ids cannot show which row moved. The key can:
    // the one that was at place 0 is now at place 1.
    EXPECT_EQ(column(model, QueueListModel::RowKeyRole).at(1), keys.at(0)) << "the row keeps its key";

    // An upward move: dropping place 3 at 0 turns s2, s1, s1, s3 into s3, s2, s1, s1.
    model.dropRow(3, 0);
    const QStringList back{ids[2], ids[1], ids[0], ids[0]};
    EXPECT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value().queueSongIds == back; }, kLong));
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(QueueCellsAudioTest, ARemovedRowOffersUndoUnlessItWasTheOnlySong)
{
    startPlayback();
    const QStringList ids = addDownloadedAlbum(QStringLiteral("al"), 2);
    QList<Notice> notices;
    QueueListModel model(queueListDepsOf(*graph_), [&](QString message, int, QString label, std::function<void()> action) {
        notices.append({message, label, action});
    });

    runTask(controller().playSongIds({ids[0]}, {.autoPlay = false}), kLong);
    // The notice names the song by its title, so the row must have read its song before it is
    // removed.
    ASSERT_TRUE(waitUntil([&] { return rowStates(model) == QList{QueueRowState::stored}; },
                          kLong));
    EXPECT_TRUE(runTask(model.removeQueueRowWithUndo(0, ids[0]), kLong));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].message, QStringLiteral("Removed “Tone 1”"));
    EXPECT_TRUE(notices[0].actionLabel.isEmpty()) << "no Undo for the only song";

    runTask(controller().playSongIds(ids, {.autoPlay = false}), kLong);
    ASSERT_TRUE(waitUntil([&] { return rowStates(model).count(QueueRowState::stored) == 2; },
                          kLong));
    // The row index exists but the id does not match anything in the queue. The removal then
    // returns false, and the notice count stays at 1.
    EXPECT_FALSE(runTask(model.removeQueueRowWithUndo(0, QStringLiteral("not-queued")), kLong))
        << "nothing found: the row comes back, no notice";
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(runTask(model.removeQueueRowWithUndo(0, ids[0]), kLong));
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1].actionLabel, QStringLiteral("Undo"));
    ASSERT_TRUE(waitUntil([&] { return model.shownIds() == QStringList{ids[1]}; }, kLong));
    // Pressing Undo has to restore the place as well as the song: s1 was at 0, so the full list
    // must again read s1, s2.
    notices[1].action();
    EXPECT_TRUE(waitUntil([&] { return model.shownIds() == ids; }, kLong)) << "the undo put it back in front";
}

TEST_F(QueueCellsAudioTest, RowsAreInertWhileTheEngineLoadsAQueueWhoseContentsArePending)
{
    startPlayback();
    const QStringList ids = addDownloadedAlbum(QStringLiteral("al"), 3);
    runTask(controller().playSongIds(ids.mid(0, 2), {.autoPlay = false}), kLong);
    QueueListModel model(queueListDepsOf(*graph_));
    ASSERT_TRUE(waitUntil([&] { return model.shownIds() == ids.mid(0, 2) && !model.locked(); }, kLong));

    // Acts at the moment the rows lock, before the engine goes on.
    bool sawLock = false;
    // Starts at -1 so that 0 can only mean the callback ran and found no pending reorder.
    int reordersStarted = -1;
    QList<bool> removals;
    QObject::connect(&model, &QueueListModel::rowRemovalFinished, &model,
                     [&](int, const QString&, bool removed) { removals.append(removed); });
    // The signal fires for locking and unlocking alike. Only the first lock is used, and the flag
    // is set before acting so that a nested signal cannot run the body again.
    QObject::connect(&model, &QueueListModel::lockedChanged, &model, [&] {
        if (!model.locked() || sawLock) {
            return;
        }
        sawLock = true;
        // Each of the three actions has its own evidence: the drop would raise pendingReorders,
        // the tap would change the current song, and the removal reports false through
        // rowRemovalFinished.
        model.dropRow(0, 1);
        reordersStarted = controller().pendingReorders();
        model.tapRow(1);
        model.removeRow(0, model.shownIds().value(0));
    });
    // The start index is 2 while the tap aims at row 1, so a tap that got through would leave a
    // different current song.
    runTask(controller().playSongIds(ids, {.startIndex = 2, .autoPlay = false}), kLong);
    ASSERT_TRUE(sawLock) << "a replaced queue of several songs is pending while its selection loads";
    EXPECT_EQ(reordersStarted, 0);
    EXPECT_EQ(removals, QList<bool>{false});
    EXPECT_TRUE(waitUntil([&] { return !model.locked() && model.shownIds() == ids; }, kLong));
    // The player's state is its own stream and can arrive after the rows.
    const auto current = [&] { return graph_->playbackState().playerState().value().currentSongId; };
    EXPECT_TRUE(waitUntil([&] { return current() == ids[2]; }, kLong));
    // Work already posted by the tap gets to run before the second look, so a delayed change of
    // song would still be caught.
    test::flushPostedEvents();
    EXPECT_EQ(current(), ids[2]) << "the tap moved playback";
}

} // namespace
} // namespace tarlo
