// The download cells over a real database on a fresh support directory.

#include "database/daos/app_settings_dao.h"
#include "database/daos/library_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/library/data/library_sync_controller.h"
#include "graph_test_support.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/network_cells.h"
#include "support/database_reader_blocker.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::FreshHome;
using test::runTask;
using test::waitUntil;

TEST(AlbumTileDownloadStateTest, SummariesBecomeTileStates)
{
    const struct {
        const char* name;
        AlbumDownloadSummary summary;
        AlbumTileDownloadState expected;
    } cases[] = {
        {"partly, one on its way", {QStringLiteral("a"), 10, 4, 0.5, true}, {false, 4, 10, true, 0.45}},
        {"complete", {QStringLiteral("a"), 3, 3, 0.0, false}, {true, 3, 3, false, 1.0}},
        {"no counted songs", {QStringLiteral("a"), 0, 2, 0.0, true}, {}},
        {"progress is limited", {QStringLiteral("a"), 2, 2, 1.0, false}, {true, 2, 2, false, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AlbumTileDownloadState state = albumTileDownloadStateOf(c.summary);
        EXPECT_EQ(state.isComplete, c.expected.isComplete);
        EXPECT_EQ(state.downloadedCount, c.expected.downloadedCount);
        EXPECT_EQ(state.totalCount, c.expected.totalCount);
        EXPECT_EQ(state.isActive, c.expected.isActive);
        EXPECT_NEAR(state.progress, c.expected.progress, 1e-9);
    }
}

TEST(PlaybackHoldTest, StartingPlaybackIsALoadOrBufferingButNeverRadio)
{
    PlaybackSnapshot loading;
    loading.processingState = ProcessingState::loading;
    PlaybackSnapshot buffering;
    buffering.processingState = ProcessingState::buffering;
    PlaybackSnapshot queueLoad;
    queueLoad.isLoading = true;
    queueLoad.processingState = ProcessingState::ready;
    PlaybackSnapshot playing;
    playing.processingState = ProcessingState::ready;
    PlaybackSnapshot radio = loading;
    radio.radioStation = RadioStationMetadata{};
    EXPECT_TRUE(playbackIsStarting(loading));
    EXPECT_TRUE(playbackIsStarting(buffering));
    EXPECT_TRUE(playbackIsStarting(queueLoad));
    EXPECT_FALSE(playbackIsStarting(playing));
    EXPECT_FALSE(playbackIsStarting(radio));
}

class DownloadCellsTest : public ::testing::Test {
protected:
    FreshHome home_;
    test::SwitchableConnections connections_;
};

TEST_F(DownloadCellsTest, HeadlessStartRunsRecoveryAndDisposeStopsTheService)
{
    AppGraph graph(test::graphOverrides(connections_));
    DownloadCells& downloads = graph.downloads();
    runTask(downloads.ready());
    DownloadService& service = downloads.downloadService();
    EXPECT_FALSE(service.recoveryPending()) << "recovery of interrupted downloads ran at start";
    EXPECT_FALSE(service.isStopped());
    ASSERT_TRUE(waitUntil([&] { return downloads.downloadedSongIds().state().hasValue(); }));
    EXPECT_TRUE(downloads.downloadedSongIds().state().value->isEmpty());
    ASSERT_TRUE(waitUntil([&] { return downloads.downloadQueue().state().hasValue(); }));
    EXPECT_TRUE(downloads.downloadQueue().state().value->isEmpty());
    EXPECT_TRUE(downloads.downloadFolderProblem().state().hasValue()) << "the current problem at once";
    EXPECT_EQ(*downloads.downloadFolderProblem().state().value, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return downloads.maxConcurrentDownloads().state().hasValue(); }));
    EXPECT_EQ(*downloads.maxConcurrentDownloads().state().value, 2) << "no settings row";
    EXPECT_TRUE(downloads.wifiOnlyDownloads().value());

    runTask(graph.dispose());
    EXPECT_TRUE(service.isDisposed()) << "exit waited for the download service's stop";
    EXPECT_TRUE(graph.liveCells().isEmpty());
    EXPECT_EQ(test::activeTimersBelow(graph), 0);
}

// The liked-music dispatch asks for the saved download quality: while the
// settings row has not been read there is no answer yet (the defaults are
// not the saved transcode setting), and once it has, the answer is it.
TEST_F(DownloadCellsTest, TheSavedDownloadQualityIsAnsweredOnlyOnceTheRowIsRead)
{
    TarloDatabase database;
    runTask(AppSettingsDao(database).setDownloadQualityMode(QStringLiteral("transcode"), 128, QStringLiteral("opus")));
    AppGraphOverrides overrides = test::graphOverrides(connections_);
    overrides.database = &database;
    std::optional<test::DatabaseReaderBlocker> readers(std::in_place, database);
    auto graph = std::make_unique<AppGraph>(overrides);
    std::optional<std::optional<DownloadQualityPreference>> answer;
    QObject context;
    QCoro::connect(graph->downloads().savedDownloadQuality(), &context,
                   [&answer](std::optional<DownloadQualityPreference> saved) { answer = saved; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer) << "answered before the settings row was read";
    readers.reset();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->mode, DownloadQualityMode::transcode);
    EXPECT_EQ((*answer)->maxBitRate, 128);
    EXPECT_EQ((*answer)->format, QStringLiteral("opus"));
    runTask(graph->dispose());
    graph.reset();
    runTask(database.close());
}

TEST_F(DownloadCellsTest, ConcurrencyIsLimitedToOneToFour)
{
    AppGraph graph(test::graphOverrides(connections_));
    DownloadCells& downloads = graph.downloads();
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    AppSettingsDao dao(graph.database());
    runTask(dao.setAppLocale(QStringLiteral("en"))); // makes the row
    for (const auto& [stored, expected] : {std::pair{0, 1}, std::pair{9, 4}, std::pair{3, 3}}) {
        runTask(graph.database().execute(QStringLiteral("UPDATE app_settings SET max_concurrent_downloads = ?"),
                                         {qint64(stored)}));
        EXPECT_TRUE(waitUntil([&, expected = expected] {
            return downloads.maxConcurrentDownloads().state().value == qint64(expected);
        })) << stored;
    }
    runTask(graph.dispose());
}

TEST_F(DownloadCellsTest, ReevaluatesOncePerNetworkChangeAndEndOfReconciliation)
{
    connections_.list = QList<ConnectionKind>{ConnectionKind::wifi};
    AppGraph graph(test::graphOverrides(connections_));
    DownloadCells& downloads = graph.downloads();
    graph.startBackgroundServices();
    runTask(downloads.ready());
    const int before = downloads.reevaluationCount();
    connections_.set(QList<ConnectionKind>{ConnectionKind::mobile});
    EXPECT_EQ(downloads.reevaluationCount(), before + 1);
    connections_.set(QList<ConnectionKind>{ConnectionKind::mobile});
    EXPECT_EQ(downloads.reevaluationCount(), before + 1) << "the same type again";
    connections_.set(QList<ConnectionKind>{ConnectionKind::wifi});
    EXPECT_EQ(downloads.reevaluationCount(), before + 2);

    graph.networkReconciling().begin();
    EXPECT_EQ(downloads.reevaluationCount(), before + 2);
    graph.networkReconciling().end();
    EXPECT_EQ(downloads.reevaluationCount(), before + 3) << "the end of a reconciliation";

    // Back in the foreground once; a request without an engine never ran.
    graph.librarySync().applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_EQ(downloads.reevaluationCount(), before + 3);
    graph.librarySync().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(downloads.reevaluationCount(), before + 4) << "a foreground sync may start";
    graph.librarySync().applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(downloads.reevaluationCount(), before + 4);
    runTask(graph.librarySync().controller().requestLibrarySync(true, false));
    EXPECT_EQ(graph.librarySync().controller().state().status, LibrarySyncStatus::failed);
    EXPECT_EQ(downloads.reevaluationCount(), before + 4);
    runTask(graph.dispose());
}

TEST_F(DownloadCellsTest, PlaybackStartHoldsDownloadsAndRadioNever)
{
    AppGraph graph(test::graphOverrides(connections_));
    DownloadCells& downloads = graph.downloads();
    runTask(downloads.ready());
    DownloadService& service = downloads.downloadService();
    PlaybackSnapshot radio;
    radio.processingState = ProcessingState::loading;
    radio.radioStation = RadioStationMetadata{};
    downloads.notePlaybackSnapshot(radio);
    EXPECT_FALSE(service.playbackHoldActive());

    PlaybackSnapshot loading;
    loading.currentSongId = QStringLiteral("s1");
    loading.processingState = ProcessingState::loading;
    downloads.notePlaybackSnapshot(loading);
    EXPECT_TRUE(service.playbackHoldActive());
    PlaybackSnapshot playing = loading;
    playing.processingState = ProcessingState::ready;
    downloads.notePlaybackSnapshot(playing);
    EXPECT_FALSE(service.playbackHoldActive()) << "released once the song plays";
    runTask(graph.dispose());
}

TEST_F(DownloadCellsTest, AnAlbumWithoutASummaryShowsTheEmptyTile)
{
    AppGraph graph(test::graphOverrides(connections_));
    DownloadCells& downloads = graph.downloads();
    ASSERT_TRUE(waitUntil([&] { return downloads.albumDownloadSummaries().state().hasValue(); }));
    auto tile = downloads.albumTileDownloadState(QStringLiteral("nowhere"));
    EXPECT_EQ(*tile->value(), AlbumTileDownloadState{});

    runTask(graph.database().execute(QStringLiteral("INSERT INTO albums (id, name) VALUES ('a1', 'A')")));
    runTask(graph.database().execute(
        QStringLiteral("INSERT INTO songs (id, title, album_id) VALUES ('s1', 'One', 'a1'), ('s2', 'Two', 'a1')")));
    runTask(graph.database().execute(QStringLiteral(
        "INSERT INTO download_queue (song_id, status, added_at) VALUES ('s1', 'queued', 1)")));
    auto album = downloads.albumTileDownloadState(QStringLiteral("a1"));
    ASSERT_TRUE(waitUntil([&] { return album->value()->isActive; })) << "after the queue row";
    EXPECT_EQ(album->value()->totalCount, 2);
    EXPECT_FALSE(album->value()->isComplete);
    EXPECT_EQ(album->value()->downloadedCount, 0);
    EXPECT_EQ(*tile->value(), AlbumTileDownloadState{}) << "an album without an entry keeps the empty tile";
    runTask(graph.dispose());
}

TEST_F(DownloadCellsTest, DownloadedOnlySectionsFollowThePermanentCopies)
{
    AppGraph graph(test::graphOverrides(connections_));
    DownloadCells& downloads = graph.downloads();
    // Recovery checks stored files at start: it ends before the row below.
    runTask(downloads.ready());
    TarloDatabase& db = graph.database();
    runTask(db.execute(QStringLiteral("INSERT INTO albums (id, name, year) VALUES ('a1', 'Kept', 2001), "
                                      "('a2', 'Streamed', 2002)")));
    runTask(db.execute(QStringLiteral("INSERT INTO songs (id, title, album_id) VALUES ('s1', 'One', 'a1'), "
                                      "('s2', 'Two', 'a2')")));
    auto sections = graph.library().albumYearSections(true, false);
    auto albumsIn = [&] {
        QStringList ids;
        if (sections->state().value) {
            for (const AlbumYearSection& section : *sections->state().value) {
                for (const AlbumsTableData& album : section.albums) {
                    ids << album.id;
                }
            }
        }
        return ids;
    };
    ASSERT_TRUE(waitUntil([&] { return sections->state().hasValue(); }));
    EXPECT_TRUE(albumsIn().isEmpty());
    runTask(db.execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('s1', '/nowhere/s1.flac', 5, 'flac', 1, 'permanent', 'complete')")));
    ASSERT_TRUE(waitUntil([&] { return downloads.downloadedContentIds().state().value
                                       && downloads.downloadedContentIds().state().value->albumIds.contains(
                                           QStringLiteral("a1")); }));
    EXPECT_TRUE(waitUntil([&] { return albumsIn() == QStringList{QStringLiteral("a1")}; }));
    sections.reset();
    runTask(graph.dispose());
}

// A download asked for an outside copy of a song the library holds queues the
// library's song: the copy is relinked before the aliases are read.
TEST_F(DownloadCellsTest, ADownloadOfAnOutsideCopyQueuesTheLibrarySong)
{
    AppGraph graph(test::graphOverrides(connections_));
    DownloadCells& downloads = graph.downloads();
    runTask(downloads.ready());
    runTask(graph.database().execute(
        QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration, is_external, is_provisional) "
                       "VALUES ('ext-1', 'Song', 'Artist', 'Song - Single', 200, 1, 1), "
                       "('lib1', 'Song', 'Artist', 'Album', 201, 0, 0)")));
    runTask(LibraryDao(graph.database()).refreshSongSearchIndex());

    const int queued = runTask(downloads.downloadService().worker()->downloadSongs({QStringLiteral("ext-1")},
                                                                                  std::nullopt, std::nullopt));
    EXPECT_EQ(queued, 1);
    const auto rows = runTask(graph.database().read([](Connection& c) {
        QStringList ids;
        Statement select = c.prepare(QStringLiteral("SELECT song_id FROM download_queue ORDER BY id"));
        while (select.step() == StepResult::Row) {
            ids << select.columnText(0);
        }
        return ids;
    }));
    EXPECT_EQ(rows, QStringList{QStringLiteral("lib1")});
    runTask(graph.dispose());
}

TEST(SongDownloadStateOf, CacheEntryAndQueueRow)
{
    using S = SongDownloadStatus;
    struct Case {
        std::optional<CacheType> cache;
        std::optional<SongQueueEntry> entry;
        SongDownloadState expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {S::none, 0}},
        {CacheType::rolling, std::nullopt, {S::cached, 0}},
        {CacheType::rolling, SongQueueEntry{DownloadStatus::queued, 0.4}, {S::queued, 0}},
        {CacheType::permanent, SongQueueEntry{DownloadStatus::downloading, 0.5}, {S::downloaded, 0}},
        {std::nullopt, SongQueueEntry{DownloadStatus::downloading, 1.3}, {S::downloading, 1.0}},
        {std::nullopt, SongQueueEntry{DownloadStatus::downloading, -0.2}, {S::downloading, 0.0}},
        {std::nullopt, SongQueueEntry{DownloadStatus::downloading, 0.25}, {S::downloading, 0.25}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(songDownloadStateOf(c.cache, c.entry), c.expected);
    }
}

TEST_F(DownloadCellsTest, SongDownloadStateFollowsTheCacheAndTheQueue)
{
    AppGraph graph(test::graphOverrides(connections_));
    DownloadCells& downloads = graph.downloads();
    graph.startBackgroundServices();
    runTask(downloads.ready());
    // Paused, so the service leaves the queue rows this test writes as they are.
    runTask(AppSettingsDao(graph.database()).setDownloadsPaused(true));
    ASSERT_TRUE(waitUntil([&] { return downloads.downloadService().paused(); }));
    TarloDatabase& db = graph.database();
    runTask(db.execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'One'), ('s2', 'Two')")));
    auto song = downloads.songDownloadState(QStringLiteral("s1"));
    EXPECT_EQ(song->value().status, SongDownloadStatus::none);

    runTask(db.execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('s1', '/nowhere/s1.mp3', 5, 'mp3', 1, 'rolling', 'complete')")));
    ASSERT_TRUE(waitUntil([&] { return song->value().status == SongDownloadStatus::cached; }));

    // An older failed attempt first, then a fresh queued one: the song is queued.
    runTask(db.execute(QStringLiteral("INSERT INTO download_queue (song_id, status, added_at) VALUES "
                                      "('s1', 'failed', 1), ('s1', 'queued', 2)")));
    ASSERT_TRUE(waitUntil([&] { return song->value().status == SongDownloadStatus::queued; }));

    int changes = 0;
    QObject::connect(song.get(), &StateCell::changed, [&] { ++changes; });
    runTask(db.execute(QStringLiteral("INSERT INTO download_queue (song_id, status, added_at) VALUES "
                                      "('s2', 'queued', 3)")));
    runTask(db.execute(QStringLiteral("UPDATE download_queue SET status = 'failed' WHERE song_id = 's1'")));
    ASSERT_TRUE(waitUntil([&] { return song->value().status == SongDownloadStatus::cached; }))
        << "its queue row failed: the rolling copy shows again";
    EXPECT_EQ(changes, 1) << "another song's row leaves this one quiet";
    song.reset();
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
