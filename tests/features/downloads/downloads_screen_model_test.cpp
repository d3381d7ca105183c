// The downloads screen's view-models over a real database file and the real
// download service: what each tab shows, and that its actions reach the
// database.

#include "features/downloads/presentation/downloads_screen_model.h"

#include "../../providers/graph_test_support.h"
#include "app/wiring/downloads_screens.h"
#include "database/daos/app_settings_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/custom_download_folder_controller.h"
#include "features/downloads/presentation/download_list_models.h"
#include "features/downloads/presentation/download_missing_section_model.h"
#include "features/downloads/presentation/download_quality_picker_model.h"
#include "features/downloads/presentation/download_reconciliation_model.h"
#include "features/downloads/presentation/download_screen_texts.h"
#include "features/downloads/presentation/download_settings_tab_model.h"
#include "providers/download_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"
#include "utils/search_text.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Each case goes through two matchers that must agree: downloadRowMatches, which takes the songs
// map on every call, and DownloadFilterIndex, built once from the same map. The id counts as text
// only when no songs row exists for it, so "missing" finds "missing-7" while "s1" does not find
// the song s1. A row with neither id nor song matches nothing but the empty query.
TEST(DownloadsFilter, TitleSongIdAndArtist)
{
    SongsTableData song;
    song.id = QStringLiteral("s1");
    song.title = QStringLiteral("Björk Song");
    song.artistName = QStringLiteral("The Artist");
    const QHash<QString, SongsTableData> songs{{song.id, song}};
    const struct {
        const char* name;
        const char* query;
        std::optional<QString> songId;
        bool matches;
    } cases[] = {
        {"title, folded", "bjork", QStringLiteral("s1"), true},
        {"artist", "artist", QStringLiteral("s1"), true},
        {"the song id is no field while a songs row exists", "s1", QStringLiteral("s1"), false},
        {"song id without a songs row", "missing", QStringLiteral("missing-7"), true},
        {"neither title nor artist", "zzz", QStringLiteral("s1"), false},
        {"no song id and no songs row", "x", std::nullopt, false},
        {"an empty query keeps every row", "", std::nullopt, true},
    };
    const DownloadFilterIndex index(songs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both matchers are handed a query that is already normalized. "bjork" finds "Björk Song"
        // only because the title is folded in the same way, so a change to the folding has to
        // reach both sides.
        const QString query = normalizeSearchText(QString::fromUtf8(c.query));
        EXPECT_EQ(downloadRowMatches(query, c.songId, songs), c.matches);
        EXPECT_EQ(index.matches(query, c.songId), c.matches) << "the screen's prepared fields";
    }
}

// The wait is rounded up to whole seconds and never drops below zero: 1 ms and 400 ms both read
// "0:01", and a moment already 5 seconds past reads "0:00". Minutes do not roll over into hours,
// so 3,600,000 ms reads "60:00". Without a retry time the text is "0:00".
TEST(DownloadsTexts, RemainingWaitOfTheLyricsBackfill)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    const std::pair<std::optional<qint64>, const char*> cases[] = {
        {65'000, "1:05"}, {400, "0:01"}, {9'000, "0:09"}, {1, "0:01"}, {0, "0:00"}, {-5'000, "0:00"},
        {std::nullopt, "0:00"}, {3'600'000, "60:00"},
    };
    for (const auto& [offset, text] : cases) {
        // Each retry time is the fixed now plus the offset, so the result depends on their
        // difference alone and not on the clock of the machine running the test.
        const std::optional<QDateTime> retryAt = offset ? std::optional(now.addMSecs(*offset)) : std::nullopt;
        EXPECT_EQ(backfillRemainingText(retryAt, now), QString::fromLatin1(text)) << offset.value_or(-1);
    }
}

// The copied text is the reason's name, then a colon and the detail, with the host and the query
// values of any URL taken out. An empty detail leaves the bare reason without a colon, and no
// reason with no detail gives "unknown".
TEST(DownloadsTexts, CopiedErrorDetailsKeepNoCredentialsOrAddresses)
{
    const QString details = downloadErrorDetails(
        DownloadFailureReason::serverError,
        QStringLiteral("HTTP 500 from https://music.example.org/rest/stream?id=1&u=alice&t=5ecret&s=salt&p=hunter2"));
    EXPECT_TRUE(details.startsWith(QStringLiteral("serverError: HTTP 500 from "))) << details.toStdString();
    // The fragments are looked for in the whole text, so one surviving query value fails the test
    // even if the host is gone.
    for (const char* secret : {"music.example.org", "alice", "5ecret", "hunter2", "salt"}) {
        EXPECT_FALSE(details.contains(QString::fromLatin1(secret))) << details.toStdString();
    }
    EXPECT_EQ(downloadErrorDetails(std::nullopt, std::nullopt), QStringLiteral("unknown"));
    EXPECT_EQ(downloadErrorDetails(DownloadFailureReason::timeout, QString()), QStringLiteral("timeout"));
}

// Every test gets its own graph over a fresh home, and a screen model built on demand by model().
// What the screen asks of its surroundings lands in the string lists at the end, which tests
// compare as whole lists, so an extra notice or question fails as well as a missing one.
class DownloadsScreenModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The services have to be started and the downloads part ready before the pause is written
        // and the songs are inserted, as the rest of the set-up talks to the running service.
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        graph_->startBackgroundServices();
        runTask(graph_->downloads().ready());
        // Paused: the service leaves the rows this test writes as they are.
        runTask(AppSettingsDao(db()).setDownloadsPaused(true));
        // The pause is stored in the database and the service follows it on its own time. Going on
        // before its flag has turned would let it pick up the queue rows a test inserts next.
        ASSERT_TRUE(waitUntil([&] { return graph_->downloads().downloadService().paused(); }));
        // The gaps in these rows are used by the tests: s1 is complete, s2 has no cover, and s3
        // has only a title, which gives a queue row without an artist line and "Unknown artist" in
        // the match picker.
        runTask(db().execute(QStringLiteral(
            "INSERT INTO songs (id, title, artist_name, album_name, duration, cover_art) VALUES "
            "('s1', 'First Light', 'Aurora Band', 'Dawn', 200, 'c1'), ('s2', 'Second Wind', 'Gale', 'Air', 180, NULL), "
            "('s3', 'Third Eye', NULL, NULL, NULL, NULL)")));
    }
    void TearDown() override
    {
        // The model is built from parts of the graph, so it goes first. The graph is then disposed
        // and waited for before its pointer is released with the fixture.
        model_.reset();
        runTask(graph_->dispose());
    }
    TarloDatabase& db() { return graph_->database(); }
    // Builds a new screen and destroys the previous one, so a reference from an earlier call is
    // dead after the next. The recorders are connected after construction: a signal sent from the
    // constructor itself would not be seen.
    DownloadsScreenModel& model(int tab = 0)
    {
        DownloadsScreenModel::Inputs inputs{
            .addToPlaylist = [this](const QStringList& ids) { playlistAsked_ << ids; },
            .copyText = [this](const QString& text) { copied_ << text; },
            .options = {.openFolder =
                            [this](const QString& folder) {
                                opened_ << folder;
                                // Opening reports success, so an error notice about a folder can
                                // only come from the model refusing before it gets here.
                                return true;
                            }},
        };
        model_ = std::make_unique<DownloadsScreenModel>(downloadsScreenDepsOf(*graph_), tab, inputs);
        // Ordinary notices are kept as "level: text" and those that replace an earlier one as
        // "replacing success: text". Both go to one list, which keeps their order and tells the
        // two signals apart.
        QObject::connect(model_.get(), &DownloadsScreenModel::noticeRequested,
                         [this](const QString& text, const QString& level) { notices_ << level + ": " + text; });
        QObject::connect(model_.get(), &DownloadsScreenModel::successReplacingRequested,
                         [this](const QString& text) { notices_ << QStringLiteral("replacing success: ") + text; });
        QObject::connect(model_.get(), &DownloadsScreenModel::confirmationRequested,
                         [this](const QString& key, const QString& title, const QString&, const QString&) {
                             // Only the key and the title are recorded. A test that needs the
                             // message of a question connects to the signal itself.
                             confirmations_ << key + ": " + title;
                         });
        return *model_;
    }
    // The screen and its settings tab each track their own running work, so both must be idle.
    // This covers the writes only; lists and cells follow the database separately and need their
    // own waitUntil. On a timeout the assertion leaves this helper, not the calling test.
    void settle() { ASSERT_TRUE(waitUntil([&] { return model_->idle() && model_->settings()->idle(); })); }
    // Reads the first column of the first row straight from the database, so a check shows what
    // was stored and not what a model believes. A query without rows gives -1, which stays
    // distinct from a real count of 0.
    qint64 count(const QString& sql)
    {
        const auto rows = runTask(
            db().select<qint64>(sql, {}, [](const Statement& row) { return row.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }
    QStringList shownTitles(const QAbstractItemModel& rows, int role)
    {
        QStringList titles;
        for (int i = 0; i < rows.rowCount(); ++i) {
            titles << rows.index(i, 0).data(role).toString();
        }
        return titles;
    }

    // Members are destroyed in reverse order: the model, then the graph, then the connections and
    // the home directory they work in. Moving graph_ above home_ or model_ above graph_ would
    // break that.
    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<DownloadsScreenModel> model_;
    QStringList copied_;
    QStringList playlistAsked_;
    QStringList opened_;
    QStringList notices_;
    QStringList confirmations_;
};

// The parameter is compared exactly, so "Settings" with a capital opens the queue just as an empty
// one does. The tabs are 0 for the queue, 1 for the downloaded tracks and 2 for the settings.
TEST_F(DownloadsScreenModelTest, TheRouteOpensTheSettingsTabOnlyForTabSettings)
{
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("settings"), 2}, {QStringLiteral("queue"), 0}, {QString(), 0}, {QStringLiteral("Settings"), 0}};
    for (const auto& [parameter, tab] : cases) {
        EXPECT_EQ(DownloadsScreenModel::initialTabFor(parameter), tab) << parameter.toStdString();
    }
    // A start index of 7 ends at 2, the last tab. The settings tab has no filter field, yet a
    // query set there is kept and is in effect once a tab with a filter is shown.
    EXPECT_EQ(model(7).currentTab(), 2) << "clamped";
    EXPECT_FALSE(model_->filterVisible());
    model_->setQuery(QStringLiteral("wind"));
    model_->setCurrentTab(1);
    EXPECT_TRUE(model_->filterVisible());
    EXPECT_EQ(model_->filterHint(), QStringLiteral("Search downloads..."));
    EXPECT_EQ(model_->query(), QStringLiteral("wind")) << "the query stays across tabs";
    model_->setCurrentTab(0);
    EXPECT_EQ(model_->filterHint(), QStringLiteral("Search queue..."));
}

// Each of the five rows holds one case: measured progress, a download still at 0.0, a song id
// without a songs row, no song id at all, and a song without an artist that failed with a reason
// and a detail.
TEST_F(DownloadsScreenModelTest, QueueRowsShowTheirSongsProgressAndFailures)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, progress, added_at, priority, failure_reason, failure_detail) "
        "VALUES (1, 's1', 'downloading', 0.4, 1, 5, NULL, NULL), (2, 's2', 'downloading', 0.0, 2, 5, NULL, NULL), "
        "(3, 'gone', 'failed', 0.0, 3, 0, NULL, NULL), (4, NULL, 'queued', 0.0, 4, 0, NULL, NULL), "
        "(5, 's3', 'failed', 0.0, 5, 0, 'network', 'reset by https://music.example.org?u=bob&p=pw')")));
    DownloadsScreenModel& screen = model();
    DownloadQueueListModel& rows = *screen.queueRows();
    // The tester listens to the model for the rest of the test and aborts the run on the first
    // broken rule, such as rows changed without the matching begin and end signals.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    using R = DownloadQueueListModel;
    // The songs arrive with their own cell.
    ASSERT_TRUE(waitUntil([&] { return rows.rowCount() == 5 && rows.index(0, 0).data(R::TitleRole) == QStringLiteral("First Light"); }));
    // The title falls back in steps: the song's title, then the bare song id ("gone"), then a dash
    // when the row has no id either.
    EXPECT_EQ(shownTitles(rows, R::TitleRole),
              (QStringList{QStringLiteral("First Light"), QStringLiteral("Second Wind"), QStringLiteral("gone"),
                           QString::fromUtf8("\u2014"), QStringLiteral("Third Eye")}));
    auto at = [&](int row, int role) { return rows.index(row, 0).data(role); };
    EXPECT_TRUE(at(0, R::ShowsArtistLineRole).toBool());
    EXPECT_FALSE(at(2, R::ShowsArtistLineRole).toBool()) << "a song the library lacks has no artist line";
    EXPECT_FALSE(at(4, R::ShowsArtistLineRole).toBool()) << "no artist name";
    // A downloading row at 0.0 has nothing to measure yet, so it shows an indeterminate bar; from
    // 0.4 on the real value is shown.
    EXPECT_FALSE(at(0, R::IndeterminateRole).toBool());
    EXPECT_DOUBLE_EQ(at(0, R::ProgressRole).toDouble(), 0.4);
    EXPECT_TRUE(at(1, R::IndeterminateRole).toBool());
    // A failure stored without a reason still gets a readable general text, but there is nothing
    // to copy.
    EXPECT_EQ(at(2, R::FailureTextRole).toString(), QStringLiteral("The download could not be completed. Try again."));
    EXPECT_FALSE(at(2, R::CanCopyErrorRole).toBool()) << "no reason, no copy";
    EXPECT_EQ(at(4, R::FailureAnnouncementRole).toString(),
              QStringLiteral("Failed: The connection was lost. Check your network and try again."));

    // The call is made directly although the row offers no copy: the model has to refuse by
    // itself, not rely on a hidden button. Row 4 has a reason and a detail, so its copy goes
    // through with the address and the user name taken out.
    screen.copyErrorDetails(2);
    EXPECT_TRUE(copied_.isEmpty());
    screen.copyErrorDetails(4);
    ASSERT_EQ(copied_.size(), 1);
    EXPECT_TRUE(copied_.first().startsWith(QStringLiteral("network: reset by"))) << copied_.first().toStdString();
    EXPECT_FALSE(copied_.first().contains(QStringLiteral("bob")));
    EXPECT_FALSE(copied_.first().contains(QStringLiteral("example.org")));
    // Exactly one notice in the list also shows that the refused copy of row 2 was silent.
    EXPECT_EQ(notices_, QStringList{QStringLiteral("success: Error details copied")});

    // Progress moves without a reset of the list.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    runTask(db().execute(QStringLiteral("UPDATE download_queue SET progress = 0.7 WHERE id = 1")));
    // The bound of 0.6 lies between the old 0.4 and the new 0.7, which avoids comparing
    // floating-point values for equality.
    ASSERT_TRUE(waitUntil([&] { return at(0, R::ProgressRole).toDouble() > 0.6; }));
    // A reset would make an attached view rebuild its delegates and drop its persistent indexes on
    // every step of progress, so a changed value must arrive as a data change.
    EXPECT_EQ(resets.count(), 0);
}

// The buttons are decided from the rows the filter leaves. "light" keeps only the queued s1, so
// there is nothing to retry; "gale" finds the failed s2 by its artist, and the retry button
// returns.
TEST_F(DownloadsScreenModelTest, TheQueueButtonsFollowTheFilterAndThePause)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, added_at) VALUES (1, 's1', 'queued', 1), "
        "(2, 's2', 'failed', 2)")));
    DownloadsScreenModel& screen = model();
    // Waiting for the title and not just for two rows matters here: rows can be listed before
    // their songs are known, and "light" could not match a title that has not arrived.
    ASSERT_TRUE(waitUntil([&] {
        return screen.queueRows()->rowCount() == 2
            && screen.queueRows()->index(0, 0).data(DownloadQueueListModel::TitleRole) == QStringLiteral("First Light");
    }));
    const struct {
        const char* query;
        int rows;
        bool buttons;
        bool retry;
        bool noResults;
    } cases[] = {
        {"", 2, true, true, false},
        {"light", 1, true, false, false},
        {"gale", 1, true, true, false},
        {"nothing at all", 0, false, false, true},
    };
    // The pause is its own stream and can arrive after the rows.
    ASSERT_TRUE(waitUntil([&] { return screen.paused(); }));
    EXPECT_EQ(screen.pauseToggleLabel(), QStringLiteral("Resume"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The filter works within the call, so the checks below need no wait. Should filtering
        // ever become asynchronous, this loop would read the rows of the previous case.
        screen.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(screen.queueRows()->rowCount(), c.rows);
        EXPECT_EQ(screen.queueButtonsVisible(), c.buttons);
        EXPECT_EQ(screen.retryAllVisible(), c.retry);
        EXPECT_EQ(screen.queueNoResults(), c.noResults);
        EXPECT_TRUE(screen.paused()) << "the pause card stays";
    }
    // The loop leaves its last query set, and the title quotes it as typed.
    EXPECT_EQ(screen.noResultsTitle(), QStringLiteral("No results for \"nothing at all\""));
    screen.clearSearch();
    EXPECT_EQ(screen.queueRows()->rowCount(), 2);
    EXPECT_FALSE(screen.queueEmpty());
}

// Follows each queue action from the screen down to the stored row: retry one, retry all, cancel,
// resume, clear. The steps build on each other, so the expected counts hold only in this order.
TEST_F(DownloadsScreenModelTest, QueueActionsReachTheDatabase)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, added_at, failure_reason, retry_count) VALUES "
        "(1, 's1', 'failed', 1, 'network', 2), (2, 's2', 'failed', 2, 'timeout', 1), (3, 's3', 'queued', 3, NULL, 0)")));
    DownloadsScreenModel& screen = model();
    ASSERT_TRUE(waitUntil([&] { return screen.queueRows()->rowCount() == 3; }));

    // Actions take a position in the shown list, not a database id: row 0 is id 1. A retry puts
    // the row back to queued and also clears its reason and its retry count of 2, while the failed
    // id 2 stays untouched.
    screen.retryRow(0);
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE id = 1 AND status = 'queued' "
                                   "AND failure_reason IS NULL AND retry_count = 0")),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE id = 2 AND status = 'failed'")), 1);
    screen.retryAllFailed();
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE status = 'failed'")), 0);

    // The database already holds the retried rows, but the list may not. The test waits until the
    // view has caught up before it uses a row position again.
    ASSERT_TRUE(waitUntil([&] { return !screen.retryAllVisible(); }));
    screen.cancelRow(2);
    settle();
    // Ids joined without a separator make one number, so 12 says that ids 1 and 2 are left and id
    // 3, shown at row 2, is gone. A plain count of 2 would not tell which row was cancelled.
    EXPECT_EQ(count(QStringLiteral("SELECT CAST(group_concat(id, '') AS INTEGER) FROM download_queue")), 12);

    // The toggle flips what the screen shows, which follows its own cell.
    ASSERT_TRUE(waitUntil([&] { return screen.paused(); }));
    screen.togglePaused();
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT downloads_paused FROM app_settings")), 0);
    ASSERT_TRUE(waitUntil([&] { return !screen.paused(); }));
    EXPECT_EQ(screen.pauseToggleLabel(), QStringLiteral("Pause"));
    // Paused again so that the service leaves the two remaining rows alone until they are counted
    // below.
    runTask(AppSettingsDao(db()).setDownloadsPaused(true));

    // Asking only sends a question under the key "clearQueue". The rows stay until an answer with
    // that key comes back.
    screen.askClearQueue();
    EXPECT_EQ(confirmations_, QStringList{QStringLiteral("clearQueue: Clear Queue")});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue")), 2) << "nothing before the answer";
    // Answers are matched to their question by the key. The queue is counted after both answers,
    // once settle() has seen the clearing through.
    screen.decline(QStringLiteral("clearQueue"));
    screen.confirm(QStringLiteral("clearQueue"));
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue")), 0);
    ASSERT_TRUE(waitUntil([&] { return screen.queueEmpty(); }));
    EXPECT_FALSE(screen.queueButtonsVisible());
}

// A chosen folder whose files cannot be registered is in use all the same,
// and the import's failure shows as the error notice.
TEST_F(DownloadsScreenModelTest, AChosenFolderWhoseImportFailsIsInUseAndSaysSo)
{
    // The file lies under artist and title as in the songs table, so the scan has a file it can
    // try to register for s1.
    const QString custom = home_.dir.filePath(QStringLiteral("custom"));
    ASSERT_TRUE(QDir().mkpath(custom + QStringLiteral("/Aurora Band")));
    QFile file(custom + QStringLiteral("/Aurora Band/First Light.flac"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    file.close();
    // The trigger aborts every insert into cached_tracks and nothing else. The import therefore
    // fails at its write, while the settings row can still record the chosen folder.
    runTask(db().execute(QStringLiteral("CREATE TRIGGER refuse_import BEFORE INSERT ON cached_tracks "
                                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    DownloadsScreenModel& screen = model(2);
    // The folder is handed over as URL text, the form a folder dialog gives, and not as a plain
    // path.
    screen.settings()->folderChosen(QUrl::fromLocalFile(custom).toString());
    settle();
    ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }));
    // The failure is the only notice: no success beside it, and the database's own "disk full"
    // text is not shown.
    EXPECT_EQ(notices_, QStringList{QStringLiteral("error: Could not scan the downloads folder.")});
    EXPECT_EQ(count(QStringLiteral("SELECT custom_download_folder_enabled FROM app_settings")), 1);
}

// Two downloads are set against each other: s1, a real file under the storage root, and s2, whose
// stored path lies outside it and whose song is marked as deleted on the server.
TEST_F(DownloadsScreenModelTest, DownloadedRowsAndTheirActions)
{
    const QString root = DownloadCells::applicationStorageRoot();
    QDir().mkpath(root + QStringLiteral("/Aurora Band"));
    QFile file(root + QStringLiteral("/Aurora Band/First Light.flac"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    file.close();
    runTask(db().execute(QStringLiteral("UPDATE songs SET server_deleted_at = 5 WHERE id = 's2'")));
    // Sizes are shown in steps of 1024: 1572864 bytes are 1.5 MB and 2048 bytes are 2.0 KB. The
    // metadata line leaves out the bit rate, even for s2, where 128 is stored.
    runTask(db().execute(
        QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, bit_rate, last_accessed_at, "
                       "cache_type, download_status) VALUES (?, ?, 1572864, 'flac', NULL, 10, 'permanent', 'complete'), "
                       "('s2', '/etc/passwd', 2048, 'mp3', 128, 5, 'permanent', 'complete')"),
        {QStringLiteral("s1"), file.fileName()}));
    DownloadsScreenModel& screen = model(1);
    DownloadedTracksListModel& rows = *screen.downloadedRows();
    using R = DownloadedTracksListModel;
    // The mark for a song no longer on the server comes from the songs table and the row itself
    // from cached_tracks, so the wait asks for both.
    ASSERT_TRUE(waitUntil([&] { return rows.rowCount() == 2 && rows.index(1, 0).data(R::NotOnServerRole).toBool(); }));
    EXPECT_EQ(rows.index(0, 0).data(R::MetadataLineRole).toString(), QString::fromUtf8("FLAC \u00B7 1.5 MB"));
    EXPECT_EQ(rows.index(1, 0).data(R::MetadataLineRole).toString(),
              QString::fromUtf8("Not on your server \u00B7 MP3 \u00B7 2.0 KB"));

    // Only the names are gathered, in menu order, so the comparison below fixes which actions
    // appear and where.
    auto actions = [&](int index) {
        QStringList names;
        for (const DownloadedTrackActionEntry& entry : screen.actionsFor(index)) {
            names << entry.name;
        }
        return names;
    };
    EXPECT_EQ(actions(0), (QStringList{QStringLiteral("playNow"), QStringLiteral("changeQuality"),
                                       QStringLiteral("addQueue"), QStringLiteral("addToPlaylist"),
                                       QStringLiteral("openFolder"), QStringLiteral("removeDownload")}));
    // Only "Remove Download" is set apart by a divider, in the error colour.
    for (const DownloadedTrackActionEntry& entry : screen.actionsFor(0)) {
        const bool remove = entry.name == QStringLiteral("removeDownload");
        EXPECT_EQ(entry.dividerBefore, remove);
        EXPECT_EQ(entry.destructive, remove);
    }
    // The screen does not write to a playlist itself. It passes the song ids to the callback it
    // was built with.
    screen.runAction(1, DownloadedTrackAction::addToPlaylist);
    EXPECT_EQ(playlistAsked_, QStringList{QStringLiteral("s2")});
    // Position 1 is the quality entry, as the list above has just shown. Its subtitle names the
    // quality of the present copy.
    EXPECT_EQ(screen.actionsFor(0).at(1).subtitle,
              QStringLiteral("Current: Original Quality"));
    EXPECT_FALSE(actions(1).contains(QStringLiteral("changeQuality"))) << "the server no longer has it";

    // Only the folder inside the download root opens.
    screen.runAction(0, DownloadedTrackAction::openFolder);
    screen.runAction(1, DownloadedTrackAction::openFolder);
    // The folder arrives with symbolic links resolved, so the expected path is resolved too. Where
    // the temporary directory is itself a link, the plain path would differ. Row 1 never reaches
    // the callback and leaves the error notice instead.
    EXPECT_EQ(opened_, QStringList{QFileInfo(root + QStringLiteral("/Aurora Band")).canonicalFilePath()});
    EXPECT_EQ(notices_, QStringList{QStringLiteral("error: Could not open the downloaded folder.")});

    // "Change Download Quality" asks the shared quality sheet, from the current quality.
    QSignalSpy picker(&screen, &DownloadsScreenModel::qualityPickerRequested);
    screen.runAction(0, DownloadedTrackAction::changeQuality);
    ASSERT_EQ(picker.count(), 1);
    // The signal carries the sheet as a plain QObject, the form QML takes, so the test casts it
    // back and stops if the type is another one.
    auto* sheet = qobject_cast<DownloadQualityPickerModel*>(picker.first().first().value<QObject*>());
    ASSERT_TRUE(sheet);
    int picked = -1;
    // The row is found by its key and not by a fixed number, so more choices or another order in
    // the sheet do not break the test.
    for (int row = 0; row < sheet->rowCount(); ++row) {
        if (sheet->index(row).data(DownloadQualityPickerModel::KeyRole) == QStringLiteral("downloadQuality:128")) {
            picked = row;
        }
    }
    ASSERT_GE(picked, 0);
    // A row of -1 stands for a sheet closed without a choice. The action is then run again to get
    // a second sheet, and the choice is made on that one.
    screen.qualityPicked(-1);
    EXPECT_TRUE(screen.idle()) << "a dismissed sheet changes nothing";
    screen.runAction(0, DownloadedTrackAction::changeQuality);
    sheet = qobject_cast<DownloadQualityPickerModel*>(picker.last().first().value<QObject*>());
    ASSERT_TRUE(sheet);
    screen.qualityPicked(picked);
    settle();
    // The new quality is stored with the queue row as the text "128". Only the queue changes at
    // this point; the existing file stays playable until it is replaced.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE song_id = 's1' AND quality = '128'")), 1);
    EXPECT_TRUE(QFile::exists(file.fileName())) << "the copy stays until the new one is complete";
    EXPECT_EQ(notices_.last(), QStringLiteral("success: Queued for re-download"));
    notices_.clear();

    // With "wind" set, position 0 is the second song. This pins that actions count in the filtered
    // list, as an index into the full list would remove s1.
    screen.setQuery(QStringLiteral("wind"));
    ASSERT_EQ(rows.rowCount(), 1);
    screen.askRemoveDownload(0);
    EXPECT_EQ(confirmations_, QStringList{QStringLiteral("removeDownload: Remove Download?")});
    screen.confirm(QStringLiteral("removeDownload"));
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = 's2'")), 0);
    // The stored record goes, but a file outside the download root is not deleted along with it.
    EXPECT_TRUE(QFile::exists(QStringLiteral("/etc/passwd")));
    // The filter now hides the one remaining download. "No results" and "empty" are separate
    // states, and only the first holds while s1 is still there.
    ASSERT_TRUE(waitUntil([&] { return screen.downloadedNoResults(); }));
    EXPECT_FALSE(screen.downloadedEmpty());
}

// The banner is driven by the service's folder problem, which is set directly here, without a real
// broken folder. Each problem has its own text, and the two buttons can be used until the folder
// controller is busy.
TEST_F(DownloadsScreenModelTest, TheHoldBannerNamesTheProblemAndWaitsForTheFolderController)
{
    DownloadsScreenModel& screen = model();
    EXPECT_FALSE(screen.holdBannerVisible());
    DownloadService& service = graph_->downloads().downloadService();
    const std::pair<DownloadFolderProblem, const char*> cases[] = {
        {DownloadFolderProblem::unset, "Downloads are queued. Choose a custom folder or use app storage to continue."},
        {DownloadFolderProblem::missing, "Downloads are queued because the custom folder is missing. Reconnect the "
                                         "storage, choose a folder or use app storage."},
        {DownloadFolderProblem::inaccessible, "Downloads are queued because Tarlo cannot write to the download folder. "
                                              "Choose an accessible folder or use app storage."},
        {DownloadFolderProblem::noSpace, "Downloads are queued because storage is full. Free some space or choose "
                                         "another folder to continue."},
    };
    for (const auto& [problem, text] : cases) {
        service.setFolderProblem(problem, false, false);
        ASSERT_TRUE(waitUntil([&] { return screen.holdBannerText() == QString::fromLatin1(text); })) << text;
        EXPECT_TRUE(screen.holdBannerVisible());
        EXPECT_TRUE(screen.holdButtonsEnabled());
    }
    // "Choose folder" asks the chooser; its cancel changes nothing.
    QSignalSpy chooser(screen.settings(), &DownloadSettingsTabModel::folderChooserRequested);
    // Only the request for a chooser goes out. It is never answered here, which is what a
    // cancelled dialog looks like to the model.
    screen.chooseFolder();
    EXPECT_EQ(chooser.count(), 1);
    // While the controller works (a switch back to app storage), both wait.
    // The switch can end before the call returns: what was shown meanwhile
    // is recorded as it changes.
    CustomDownloadFolderController& folder = graph_->downloads().customFolderController();
    bool busySeen = false;
    bool buttonsHeld = false;
    QStringList progress;
    // All three recorders are connected before the switch begins. The second one sees the disabled
    // buttons only if the model sends bannerChanged while they are disabled, so a missing signal
    // fails the test too.
    QObject::connect(&folder, &CustomDownloadFolderController::busyChanged, &screen,
                     [&] { busySeen = busySeen || folder.busy(); });
    QObject::connect(&screen, &DownloadsScreenModel::bannerChanged, &screen,
                     [&] { buttonsHeld = buttonsHeld || !screen.holdButtonsEnabled(); });
    QObject::connect(screen.settings(), &DownloadSettingsTabModel::changed, &screen, [&] {
        if (screen.settings()->progressVisible()) {
            progress << screen.settings()->progressText();
        }
    });
    screen.useAppStorage();
    settle();
    EXPECT_TRUE(busySeen);
    EXPECT_TRUE(buttonsHeld);
    EXPECT_TRUE(progress.contains(QStringLiteral("Moving downloaded tracks..."))) << progress.join('|').toStdString();
    EXPECT_TRUE(screen.holdButtonsEnabled());
    // The whole list is compared, so the switch must end in this single notice, with no error
    // before it.
    EXPECT_EQ(notices_, QStringList{QStringLiteral("replacing success: Custom download folder disabled.")})
        << "no path was set: nothing to ask";
    service.setFolderProblem(std::nullopt, false, false);
    ASSERT_TRUE(waitUntil([&] { return !screen.holdBannerVisible(); }));
}

// Follows the quality setting both ways: a change written to the database shows in the tab, and a
// choice in the tab is stored only if it differs from what is there.
TEST_F(DownloadsScreenModelTest, TheQualityBlockWritesOnlyChangedValues)
{
    DownloadSettingsTabModel& tab = *model(2).settings();
    // Mode and bit rate share one value for the selection: "ask", or the rate as text, such as
    // "192" for transcoding at 192.
    EXPECT_EQ(tab.qualityModeValue(), QStringLiteral("ask"));
    runTask(AppSettingsDao(db()).setDownloadQualityMode(QStringLiteral("transcode"), 192, QStringLiteral("aac")));
    ASSERT_TRUE(waitUntil([&] { return tab.qualityModeValue() == QStringLiteral("192"); }));
    QStringList labels;
    for (const DownloadQualityEntry& entry : tab.qualityEntries()) {
        labels << entry.label;
    }
    // Every bit rate label carries the chosen format, so a change of format renames five entries
    // at once.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Ask Every Time"), QStringLiteral("Original Quality"),
                                   QStringLiteral("320 kbps AAC"), QStringLiteral("256 kbps AAC"),
                                   QStringLiteral("192 kbps AAC"), QStringLiteral("128 kbps AAC"),
                                   QStringLiteral("96 kbps AAC")}));
    EXPECT_TRUE(tab.formatEnabled());
    EXPECT_EQ(tab.formatValue(), QStringLiteral("aac"));

    // The current value again writes nothing: the row keeps its stamp.
    const qint64 before = count(QStringLiteral("SELECT updated_at FROM app_settings"));
    tab.selectQualityMode(DownloadQualityMode::transcode, 192);
    tab.selectFormat(QStringLiteral("aac"));
    EXPECT_TRUE(tab.idle());
    // This flag shows whether the tab wrote anything. The write through the DAO left it at 0 and a
    // choice made in the tab sets it to 1, as the next step checks, so 0 here means that both
    // repeated choices were dropped.
    EXPECT_EQ(count(QStringLiteral("SELECT download_quality_prompted FROM app_settings")), 0);

    // A real change stores the mode and the new rate, keeps the format, and marks the question
    // about quality as answered.
    tab.selectQualityMode(DownloadQualityMode::transcode, 256);
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE download_quality_mode = 'transcode' AND "
                                   "download_max_bit_rate = 256 AND download_format = 'aac' AND "
                                   "download_quality_prompted = 1")),
              1);
    tab.selectQualityMode(DownloadQualityMode::ask);
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE download_quality_mode = 'ask' AND "
                                   "download_max_bit_rate = 256 AND download_format = 'aac'")),
              1)
        << "ask keeps the bit rate and the format";
    tab.selectFormat(QStringLiteral("opus"));
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE download_format = 'opus'")), 1);
    tab.selectQualityMode(DownloadQualityMode::original);
    settle();
    // Whether the format can be changed depends on the mode the tab has seen, not on the stored
    // one. Without this wait the next call could still meet an enabled format and write it.
    ASSERT_TRUE(waitUntil([&] { return !tab.formatEnabled(); }));
    tab.selectFormat(QStringLiteral("mp3"));
    EXPECT_TRUE(tab.idle()) << "the format is disabled for the original";
    EXPECT_GE(count(QStringLiteral("SELECT updated_at FROM app_settings")), before);
}

// Dragging changes only what the tab shows; the release writes. Positions round to the nearest
// whole number: 3.8 gives 4, 4.2 gives 4 and 0.6 gives 1.
TEST_F(DownloadsScreenModelTest, TheSliderWritesOnRelease)
{
    DownloadSettingsTabModel& tab = *model(2).settings();
    // The stored maximum arrives through its own cell. The test waits for it, so that the text
    // shows the stored 2.
    ASSERT_TRUE(waitUntil([&] { return graph_->downloads().maxConcurrentDownloads().state().hasValue(); }));
    EXPECT_EQ(tab.concurrencyText(), QStringLiteral("2 downloads at a time"));
    tab.dragSlider(3.4);
    tab.dragSlider(3.8);
    EXPECT_EQ(tab.sliderValue(), 4);
    EXPECT_EQ(tab.concurrencyText(), QStringLiteral("4 downloads at a time"));
    EXPECT_TRUE(tab.idle()) << "nothing written while dragging";
    tab.releaseSlider();
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT max_concurrent_downloads FROM app_settings")), 4);
    // The release is compared with the value the tab knows, so the cell has to show 4 before the
    // next drag. Otherwise releasing at 4.2, which rounds to 4, could count as a change.
    ASSERT_TRUE(waitUntil([&] { return graph_->downloads().maxConcurrentDownloads().state().value == 4; }));
    // Released at the stored value: nothing to write.
    tab.dragSlider(4.2);
    tab.releaseSlider();
    EXPECT_TRUE(tab.idle());
    tab.dragSlider(0.6);
    EXPECT_EQ(tab.concurrencyText(), QStringLiteral("1 download at a time"));
}

TEST_F(DownloadsScreenModelTest, TheFolderTilesAndTheManualMatchingTile)
{
    DownloadSettingsTabModel& tab = *model(2).settings();
    EXPECT_FALSE(tab.filesAppVisible());
    EXPECT_FALSE(tab.manualMatchingEnabled());
    EXPECT_EQ(tab.manualMatchingCount(), 0);
    EXPECT_EQ(tab.manualMatchingText(), QStringLiteral("No songs need manual matching from the most recent scan."));
    // The custom folder is switched on without a path, so the general description appears while
    // the text for the chosen folder stays empty.
    runTask(AppSettingsDao(db()).setCustomDownloadFolderEnabled(true));
    ASSERT_TRUE(waitUntil([&] { return tab.customFolderEnabled(); }));
    EXPECT_TRUE(tab.customFolderText().startsWith(QStringLiteral("Store permanent downloads in a folder you choose.")));
    EXPECT_EQ(tab.chooseFolderText(), QString());

    PermanentDownloadImportPreview preview;
    // Of the three files, the ambiguous and the unmatched one need a person and the recognized one
    // does not, which makes the count of 2 below.
    for (const auto& [path, disposition] :
         {std::pair{"a.mp3", PermanentDownloadImportDisposition::ambiguous},
          std::pair{"b.mp3", PermanentDownloadImportDisposition::unmatched},
          std::pair{"c.mp3", PermanentDownloadImportDisposition::recognized}}) {
        PermanentDownloadImportItem item;
        item.relativePath = QString::fromLatin1(path);
        item.disposition = disposition;
        preview.items << item;
    }
    graph_->downloads().manualMatching().setFromPreview(preview, 1);
    EXPECT_TRUE(tab.manualMatchingEnabled());
    EXPECT_EQ(tab.manualMatchingCount(), 2);
    EXPECT_EQ(tab.manualMatchingText(), QStringLiteral("2 songs from the last scan need to be matched by hand."));
    QSignalSpy review(&tab, &DownloadSettingsTabModel::reviewRequested);
    tab.openManualMatching();
    ASSERT_EQ(review.count(), 1);
    // The signal hands out a finished review model. Its parent is the tab, so the receiver must
    // not delete it, and it does not outlive the tab.
    auto* opened = review.first().first().value<DownloadReconciliationModel*>();
    EXPECT_EQ(opened->rows().size(), 2);
    EXPECT_EQ(opened->parent(), &tab) << "the tab owns its review";
}

TEST_F(DownloadsScreenModelTest, StorageTotalsAndRemoveAll)
{
    DownloadSettingsTabModel& tab = *model(2).settings();
    ASSERT_TRUE(waitUntil([&] { return tab.storageVisible(); }));
    EXPECT_EQ(tab.storageCountText(), QStringLiteral("No downloaded tracks"));
    // The path points to no real file. The totals come from the stored sizes, and removing
    // everything must still clear the row although there is nothing on disk to delete.
    runTask(db().execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('s1', '/nowhere/a.flac', 1024, 'flac', 1, 'permanent', 'complete')")));
    ASSERT_TRUE(waitUntil([&] { return tab.storageCountText() == QStringLiteral("1 downloaded track"); }));
    EXPECT_EQ(tab.storageBytesText(), QStringLiteral("1.0 KB"));
    // The tab asks, but the recorder listens to the screen, so this also covers the screen passing
    // the question on. The answer goes to the screen as well and finds its way back to the tab.
    tab.askRemoveAllDownloads();
    EXPECT_EQ(confirmations_, QStringList{QStringLiteral("removeAllDownloads: Remove All Downloads")});
    // The removal can end before the call returns: its progress is recorded
    // as it changes.
    QStringList progress;
    QObject::connect(&tab, &DownloadSettingsTabModel::changed, &tab, [&] {
        if (tab.progressVisible()) {
            progress << tab.progressText();
        }
    });
    model_->confirm(QStringLiteral("removeAllDownloads"));
    settle();
    EXPECT_TRUE(progress.contains(QString::fromUtf8("Removing downloads\u2026"))) << progress.join('|').toStdString();
    EXPECT_FALSE(tab.progressVisible());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 0);
    // Files were deleted, not a cache emptied.
    EXPECT_EQ(notices_, QStringList{QStringLiteral("replacing success: Cache cleared.")});
}

// The switch does not turn on at once. It counts the liked songs first and asks, and only a
// confirmation stores the setting. Three songs of 4,194,304 bytes make 12,582,912 bytes, shown as
// 12.0 MB.
TEST_F(DownloadsScreenModelTest, LikedDownloadsAskBeforeTheyStart)
{
    runTask(db().execute(QStringLiteral("UPDATE songs SET starred = 1, size = 4194304 WHERE id IN ('s1', 's2', 's3')")));
    runTask(AppSettingsDao(db()).setWifiOnlyDownloads(false));
    // The setting is stored before its cell has followed, so the test waits for the cell before it
    // builds the tab.
    ASSERT_TRUE(waitUntil([&] { return !graph_->downloads().wifiOnlyDownloads().value(); }));
    DownloadSettingsTabModel& tab = *model(2).settings();
    QStringList messages;
    QObject::connect(&tab, &DownloadSettingsTabModel::confirmationRequested,
                     [&](const QString&, const QString&, const QString& message, const QString&) { messages << message; });
    tab.setAutoDownloadLiked(true);
    ASSERT_TRUE(waitUntil([&] { return !confirmations_.isEmpty(); }));
    EXPECT_EQ(confirmations_, QStringList{QStringLiteral("autoDownloadLiked: Download 3 liked songs?")});
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("About 12.0 MB will be downloaded")));
    // One question is open at a time: a further change while it waits adds no second one.
    tab.setAutoDownloadLiked(true);
    EXPECT_EQ(confirmations_.size(), 1) << "a second change waits for the answer";
    // Declining leaves the stored setting at 0 and also ends the open question, so the next change
    // can ask again.
    model_->decline(QStringLiteral("autoDownloadLiked"));
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT auto_download_starred_on_wifi FROM app_settings")), 0);
    tab.setAutoDownloadLiked(true);
    ASSERT_TRUE(waitUntil([&] { return confirmations_.size() == 2; }));
    model_->confirm(QStringLiteral("autoDownloadLiked"));
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT auto_download_starred_on_wifi FROM app_settings")), 1);
}

TEST_F(DownloadsScreenModelTest, TheMissingSectionCountsAgainWhenARunEnds)
{
    DownloadMissingSectionModel& missing = *model(2).settings()->missing();
    // The first count has to be over before the download is inserted. Otherwise it could include
    // the new row, and the check that nothing is missing during the run would fail.
    ASSERT_TRUE(waitUntil([&] { return !missing.loading(); }));
    EXPECT_TRUE(missing.nothingMissing());
    EXPECT_FALSE(missing.backfillEnabled()) << "no Subsonic client";
    runTask(db().execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('s1', '/nowhere/a.flac', 1, 'flac', 1, 'permanent', 'complete')")));
    auto& progress = graph_->downloads().downloadBackfillProgress();
    // Progress is published by hand in place of a real run, so its phases can be checked without a
    // server. With 3 of 12 done, the bar stands at 0.25.
    BackfillProgress running;
    running.phase = BackfillPhase::lyrics;
    running.done = 3;
    running.total = 12;
    progress.publish(running);
    ASSERT_TRUE(waitUntil([&] { return missing.running(); }));
    EXPECT_EQ(missing.phaseText(), QStringLiteral("Finding lyrics"));
    EXPECT_EQ(missing.countText(), QStringLiteral("3 of 12"));
    EXPECT_DOUBLE_EQ(missing.progress(), 0.25);
    EXPECT_TRUE(missing.nothingMissing()) << "counted before the run";

    // An object without a phase but with a last result marks the end of the run, and that is what
    // starts the new count. In the result the covers come first and the lyrics second: {2, 1}
    // reads as 1 lyrics and 2 covers.
    BackfillProgress ended;
    ended.lastResult = BackfillLastResult{2, 1};
    progress.publish(ended);
    ASSERT_TRUE(waitUntil([&] { return missing.lyricsText() == QStringLiteral("1 song without lyrics"); }));
    EXPECT_EQ(missing.artworkText(), QStringLiteral("1 album without artwork"));
    EXPECT_EQ(missing.lastResultText(), QStringLiteral("Last run found 1 lyrics and 2 covers."));
    EXPECT_EQ(missing.songsWithoutLyrics().size(), 1);
}

TEST_F(DownloadsScreenModelTest, TheCountdownRunsOnlyWhileRateLimitedAndStopsWithTheSection)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The section gets a clock that stands still, so the wait reads "1:05" however long the test
    // takes. The ticks themselves come from a real timer and are seen through the changed signal,
    // not through a new text.
    auto missing =
        std::make_unique<DownloadMissingSectionModel>(downloadMissingSectionDepsOf(*graph_), [now] { return now; });
    EXPECT_FALSE(missing->countdown().isActive());
    auto& progress = graph_->downloads().downloadBackfillProgress();
    BackfillProgress limited;
    limited.phase = BackfillPhase::lyrics;
    limited.blockedReason = BackfillBlockedReason::rateLimited;
    limited.retryAt = now.addMSecs(65'000);
    progress.publish(limited);
    // The published progress reaches the section within the call, so the timer can be checked at
    // once.
    EXPECT_TRUE(missing->countdown().isActive());
    EXPECT_EQ(missing->blockedText(), QStringLiteral("Lyrics paused, resuming in 1:05"));
    QSignalSpy ticks(missing.get(), &DownloadMissingSectionModel::changed);
    ASSERT_TRUE(ticks.wait(5000)) << "a tick shows the time anew";
    BackfillProgress offline;
    offline.blockedReason = BackfillBlockedReason::offline;
    progress.publish(offline);
    EXPECT_FALSE(missing->countdown().isActive());
    EXPECT_EQ(missing->blockedText(), QStringLiteral("Offline. Connect to the server and try again."));
    // The same rate limit without a retry time: the state stays blocked, but a timer would have no
    // end to run towards.
    BackfillProgress withoutEnd = limited;
    withoutEnd.retryAt.reset();
    progress.publish(withoutEnd);
    EXPECT_FALSE(missing->countdown().isActive()) << "nothing to count down to";
    progress.publish(limited);
    EXPECT_TRUE(missing->countdown().isActive());
    // The section is destroyed while its countdown runs and while it still follows the progress.
    // The publish after it would call into a deleted object if the destructor had left the
    // subscription in place.
    missing.reset();
    progress.publish(BackfillProgress{}); // reaches no section any more
}

TEST_F(DownloadsScreenModelTest, WorkStartedOnTheScreenFinishesAfterItCloses)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, added_at, failure_reason) VALUES (1, 's1', 'failed', 1, 'network')")));
    DownloadsScreenModel& screen = model();
    ASSERT_TRUE(waitUntil([&] { return screen.queueRows()->rowCount() == 1; }));
    // The screen is destroyed right after the call, with no settle() between. The retry must
    // therefore not depend on the screen's lifetime, and its effect is looked for in the database.
    screen.retryAllFailed();
    model_.reset();
    ASSERT_TRUE(waitUntil([&] {
        return count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE status = 'queued'")) == 1;
    }));
}

TEST_F(DownloadsScreenModelTest, RemovingEverythingFinishesAfterTheScreenCloses)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('s1', '/nowhere/a.flac', 1, 'flac', 1, 'permanent', 'complete')")));
    DownloadsScreenModel& screen = model(2);
    // The writer is held, so the removal is still waiting when the screen goes.
    DatabaseTransaction held = runTask(db().beginTransaction());
    screen.confirm(QStringLiteral("removeAllDownloads"));
    EXPECT_TRUE(screen.settings()->progressVisible());
    model_.reset();
    runTask(held.commit());
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")) == 0; }));
    // The removal has run to its end, but its success notice belongs to the screen and is dropped
    // with it.
    EXPECT_TRUE(notices_.isEmpty()) << "no notice once the screen is gone";
}

// The review of files the last scan could not match, and the picker.
class FakeDebounce : public DebounceTimer {
public:
    // The counter is held by reference because the timer is moved into a picker and dies with it,
    // while the test reads the count afterwards.
    explicit FakeDebounce(int& starts)
        : starts_(starts)
    {
    }
    // A new start replaces the waiting callback, as restarting a real timer would, so only the
    // last one can fire. The delay is checked on every start.
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        EXPECT_EQ(delay, 180ms);
        ++starts_;
        fire_ = std::move(fire);
    }
    void cancel() override { fire_ = {}; }
    void fireNow()
    {
        // The callback is taken out before it runs. One that starts the timer again keeps its new
        // entry, and a second fireNow() without a start does nothing.
        if (auto fire = std::exchange(fire_, {})) {
            fire();
        }
    }
    // Open to the tests so they can see whether a search is still waiting.
    std::function<void()> fire_;

private:
    int& starts_;
};

// The preview holds eleven files, but only those still pending are listed. Three ambiguous and two
// unmatched ones make five rows; the profile mismatch and the four inaccessible files appear only
// as numbers in the summary.
TEST_F(DownloadsScreenModelTest, TheReviewCardListsOnlyPendingFilesAndCountsChoicesByFile)
{
    PermanentDownloadImportPreview preview;
    auto add = [&](const QString& path, PermanentDownloadImportDisposition disposition,
                   std::optional<PermanentDownloadMatchOrigin> origin) {
        PermanentDownloadImportItem item;
        item.relativePath = path;
        item.disposition = disposition;
        item.origin = origin;
        item.format = QStringLiteral("flac");
        item.fileSize = 2048;
        preview.items << item;
    };
    using D = PermanentDownloadImportDisposition;
    using O = PermanentDownloadMatchOrigin;
    for (int i = 0; i < 3; ++i) {
        add(QStringLiteral("amb%1.flac").arg(i), D::ambiguous, O::ambiguous);
    }
    add(QStringLiteral("un0.flac"), D::unmatched, O::unmatched);
    // Unmatched like the file before it, but without an origin. Its row reads "Needs review",
    // which shows that the subtitle follows the origin and not the disposition.
    add(QStringLiteral("un1.flac"), D::unmatched, std::nullopt);
    add(QStringLiteral("other.flac"), D::profileMismatch, std::nullopt);
    for (int i = 0; i < 4; ++i) {
        add(QStringLiteral("locked%1.flac").arg(i), D::inaccessible, std::nullopt);
    }
    add(QStringLiteral("resolved.flac"), D::ambiguous, O::ambiguous);
    ManualDownloadMatchingState state{preview, 10, {}};
    // The pending paths decide what still needs a choice. "resolved.flac" is ambiguous in the
    // preview but left out here, as a file would be that was matched earlier.
    for (const PermanentDownloadImportItem& item : preview.items) {
        if ((item.disposition == D::ambiguous || item.disposition == D::unmatched)
            && item.relativePath != QStringLiteral("resolved.flac")) {
            state.pendingPaths.insert(item.relativePath);
        }
    }
    int starts = 0;
    DownloadReconciliationModel review(downloadReconciliationDepsOf(*graph_), state, nullptr,
                                       [&starts] { return std::make_unique<FakeDebounce>(starts); });
    EXPECT_EQ(review.summaryText(), QStringLiteral("10 clear match(es) imported. 5 file(s) need your review. 1 "
                                                   "protected and 4 inaccessible file(s) remain untouched."));
    EXPECT_EQ(review.importLabel(), QStringLiteral("Import 0"));
    const QList<DownloadReviewRow> rows = review.rows();
    ASSERT_EQ(rows.size(), 5) << "a file resolved earlier is not listed";
    EXPECT_EQ(rows.at(0).subtitle, QString::fromUtf8("More than one library song matches \u00B7 FLAC \u00B7 2.0 KB"));
    EXPECT_EQ(rows.at(3).subtitle, QString::fromUtf8("No confident local match \u00B7 FLAC \u00B7 2.0 KB"));
    EXPECT_EQ(rows.at(4).subtitle, QString::fromUtf8("Needs review \u00B7 FLAC \u00B7 2.0 KB"));

    // Choices are kept by file path, so the second one for the same file replaces the first. Three
    // calls leave two files, hence "Import 2" with s2 for "amb0.flac".
    review.choose(QStringLiteral("amb0.flac"), QStringLiteral("s1"));
    review.choose(QStringLiteral("amb0.flac"), QStringLiteral("s2"));
    review.choose(QStringLiteral("un0.flac"), QStringLiteral("s3"));
    EXPECT_EQ(review.importLabel(), QStringLiteral("Import 2"));
    EXPECT_EQ(review.choices().value(QStringLiteral("amb0.flac")).toString(), QStringLiteral("s2"));
    // The page hands them on through QML when Import is pressed.
    QQmlEngine engine;
    // The expression runs with the review as its scope object, as a binding on the page would. It
    // fails if choices() can no longer be called from QML or returns something QML cannot read as
    // a map.
    QQmlExpression pageRead(engine.rootContext(), &review, QStringLiteral("choices()"));
    const QVariant read = pageRead.evaluate();
    EXPECT_FALSE(pageRead.hasError()) << pageRead.error().toString().toStdString();
    EXPECT_EQ(read.toMap().value(QStringLiteral("un0.flac")).toString(), QStringLiteral("s3"));
    EXPECT_TRUE(review.rows().at(0).subtitle.endsWith(QString::fromUtf8(" \u00B7 selected")));
}

TEST_F(DownloadsScreenModelTest, ThePickerSearchesOnce180MsAfterTheLastKeyStroke)
{
    PermanentDownloadImportItem item;
    item.relativePath = QStringLiteral("Aurora Band/First Light.flac");
    item.disposition = PermanentDownloadImportDisposition::unmatched;
    int starts = 0;
    auto timer = std::make_unique<FakeDebounce>(starts);
    // The picker takes ownership of the timer, so a plain pointer is kept to fire it by hand. It
    // is valid only as long as the picker holds the timer.
    FakeDebounce* debounce = timer.get();
    DownloadMatchPickerModel picker(db(), item, std::move(timer));
    EXPECT_EQ(picker.text(), QStringLiteral("First Light")) << "the file name without its extension";
    ASSERT_TRUE(waitUntil([&] { return !picker.searching(); }));
    ASSERT_EQ(picker.candidates().size(), 1);
    EXPECT_EQ(picker.candidates().first().subtitle,
              QString::fromUtf8("Aurora Band \u00B7 Dawn"));
    // Opening the picker searches at once for the file name, without the timer: the four starts
    // counted below all come from typing.
    EXPECT_EQ(picker.searchesStarted(), 1);

    // Every stroke starts the timer anew and replaces the waiting search. Firing it once adds a
    // single search, for "third", and takes the total from 1 to 2.
    for (const char* typed : {"t", "th", "thi", "third"}) {
        picker.setText(QString::fromLatin1(typed));
    }
    EXPECT_EQ(picker.searchesStarted(), 1) << "nothing before the pause";
    EXPECT_EQ(starts, 4);
    debounce->fireNow();
    EXPECT_EQ(picker.searchesStarted(), 2);
    ASSERT_TRUE(waitUntil([&] { return !picker.searching(); }));
    ASSERT_EQ(picker.candidates().size(), 1);
    EXPECT_EQ(picker.candidates().first().subtitle,
              QString::fromUtf8("Unknown artist \u00B7 Unknown album"));
    QSignalSpy chosen(&picker, &DownloadMatchPickerModel::chosen);
    // What goes out is the song's id, not its row or title.
    picker.choose(0);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toString(), QStringLiteral("s3"));

    // Text made only of punctuation has to end in "nothing found" and must not list the whole
    // library.
    picker.setText(QStringLiteral("?!.,;"));
    debounce->fireNow();
    ASSERT_TRUE(waitUntil([&] { return !picker.searching(); }));
    EXPECT_TRUE(picker.nothingFound());
}

// Closing a picker of the review cancels the search still waiting for the
// pause after the last key stroke.
TEST_F(DownloadsScreenModelTest, ClosingAReviewPickerCancelsItsPendingSearch)
{
    PermanentDownloadImportPreview preview;
    PermanentDownloadImportItem item;
    item.relativePath = QStringLiteral("Aurora Band/First Light.flac");
    item.disposition = PermanentDownloadImportDisposition::unmatched;
    item.format = QStringLiteral("flac");
    preview.items << item;
    // The one file is also the one pending path, so it is row 0 of the review.
    ManualDownloadMatchingState state{preview, 0, {item.relativePath}};
    int starts = 0;
    FakeDebounce* debounce = nullptr;
    // The review makes a timer through this factory when it opens a picker. The raw pointer noted
    // here is how the test reaches a timer the picker owns.
    DownloadReconciliationModel review(downloadReconciliationDepsOf(*graph_), state, nullptr, [&] {
        auto timer = std::make_unique<FakeDebounce>(starts);
        debounce = timer.get();
        return timer;
    });
    DownloadMatchPickerModel* picker = review.pickerFor(0);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !picker->searching(); }));
    picker->setText(QStringLiteral("third"));
    ASSERT_TRUE(debounce->fire_) << "a search waits for the pause";
    // The picker and its timer are still there right after close(), which the two checks below
    // rely on. The count stays at 1, the search made on opening.
    picker->close();
    EXPECT_FALSE(debounce->fire_) << "closing cancels it";
    EXPECT_EQ(picker->searchesStarted(), 1);
}

} // namespace
} // namespace tarlo
