// The downloads screen's Downloaded tab over the real engine (libmpv, null
// output) and the queue controller: a tap plays the shown rows from the
// tapped one, the filter narrows what it plays, "Play Now" is a tap and
// "Add to Queue" appends.

#include "audio/audio_test_support.h"
#include "../../providers/graph_test_support.h"
#include "app/wiring/downloads_screens.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/presentation/downloads_screen_model.h"
#include "features/player/data/queue_controller.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/download_cells.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// Upper limit for the waits that depend on the engine, the graph or playback.
constexpr auto kLong = 45s;

// Runs the whole application graph in a temporary home, with libmpv playing into its null output.
// SetUp brings the graph, the paused downloads and the engine up in that order; a test then adds
// songs, calls screen() and waits for loaded() before it touches rows.
class DownloadsScreenAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded";
        // Has to be set before the engine is started further down, so that no sound device is
        // needed.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Points the session bus at a socket path in the temporary home that nothing here creates,
        // keeping the desktop's real bus out of the test. It comes before the graph is built, so
        // whatever the graph starts sees this address.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.dir.filePath("no-bus")).toUtf8());
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        graph_->startBackgroundServices();
        runTask(graph_->downloads().ready(), kLong);
        // Paused: the service leaves the rows this test writes as they are.
        runTask(AppSettingsDao(graph_->database()).setDownloadsPaused(true));
        // The setting is written to the database and reaches the service later, so the test waits
        // until the service itself reports the pause.
        ASSERT_TRUE(waitUntil([&] { return graph_->downloads().downloadService().paused(); }));
        tone_ = audio_.make(QStringLiteral("tone.flac"), 30.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(tone_.isEmpty());
        graph_->audioBootstrap().ensureStarted();
        // Starting the engine only begins the work. On failure the bootstrap's own message is
        // printed.
        ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong))
            << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
    }
    void TearDown() override
    {
        // The model is built from the graph's parts, so it goes first. The graph is null when an
        // assertion stopped SetUp early, hence the check.
        screen_.reset();
        if (graph_) {
            runTask(graph_->dispose(), kLong);
            graph_.reset();
        }
        MpvAudioBackend::setTestAudioOutput({});
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing, so the earlier state is restored exactly.
        if (savedBus_.isNull()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
        }
    }

    // Downloaded songs "Tone 1" to "Tone <count>", each the generated tone.
    void addDownloads(int count)
    {
        // All songs share one audio file and differ only in id and title, so the tests tell what
        // plays by song id.
        CacheDao cache(graph_->database());
        for (int i = 1; i <= count; ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO songs (id, title, artist_name, duration, suffix) "
                               "VALUES (?, ?, 'Sine Band', 30, 'flac')"),
                {id, QStringLiteral("Tone %1").arg(i)}));
            runTask(cache.upsertCachedTrack(CachedTracksTableCompanion::insert(
                id, tone_, QFileInfo(tone_).size(), QStringLiteral("flac"), QDateTime::currentDateTimeUtc(),
                CacheType::permanent, DownloadStatus::complete)));
        }
    }
    // Builds a new model on each call and drops the previous one, so a reference from an earlier
    // call is no longer valid. Notices are recorded as "level: text".
    DownloadsScreenModel& screen()
    {
        DownloadsScreenModel::Inputs inputs{
            .addToPlaylist = [](const QStringList&) {},
            .copyText = [](const QString&) {},
            .options = {.openFolder = [](const QString&) { return true; }},
        };
        screen_ = std::make_unique<DownloadsScreenModel>(downloadsScreenDepsOf(*graph_), 1, inputs);
        QObject::connect(screen_.get(), &DownloadsScreenModel::noticeRequested,
                         [this](const QString& text, const QString& level) { notices_ << level + ": " + text; });
        return *screen_;
    }
    // The rows and the songs the filter reads are both in.
    bool loaded(int rows)
    {
        const auto songs = graph_->downloads().downloadRelatedSongs();
        // The songs may have no value yet, so that is checked before their number is compared.
        return screen_->downloadedRows()->rowCount() == rows && songs->state().value
            && songs->state().value->size() == rows;
    }
    // The song ids of the shown rows, in their order.
    QStringList shownIds() const
    {
        QStringList ids;
        for (const CachedTracksTableData& row : screen_->downloadedRows()->rows()) {
            ids << row.songId;
        }
        return ids;
    }
    QueueController& controller() { return graph_->queue().controller(); }
    QString currentSongId() { return graph_->playbackState().playerState().value().currentSongId.value_or(QString()); }

    // Members are destroyed in reverse order, so the home, the generated audio and the connections
    // outlive the graph and the model.
    FreshHome home_;
    GeneratedAudio audio_;
    SwitchableConnections connections_;
    QByteArray savedBus_;
    QString tone_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<DownloadsScreenModel> screen_;
    QStringList notices_;
};

TEST_F(DownloadsScreenAudioTest, ATapPlaysTheShownRowsFromTheTappedOne)
{
    addDownloads(3);
    DownloadsScreenModel& model = screen();
    ASSERT_TRUE(waitUntil([&] { return loaded(3); }, kLong));
    struct Case {
        const char* name;
        QString query;
        int tapped;
        bool asAction;
    };
    // The index counts shown rows, not all downloads: with the filter "tone 3" a single row is
    // left and index 0 means that one. The filter ignores case, as the title is "Tone 3".
    const Case cases[] = {
        {"every row, from the second", QString(), 1, false},
        {"the rows the filter shows", QStringLiteral("tone 3"), 0, false},
        {"Play Now is a tap", QString(), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setQuery(c.query);
        // Read straight after setQuery without waiting, so the filter has to apply at once. The
        // tapped id is taken from this list, which spares the test any assumption about row order.
        const QStringList shown = shownIds();
        ASSERT_FALSE(shown.isEmpty());
        const QString tapped = shown.at(c.tapped);
        // Taken before the tap, so the wait below can't be satisfied by a queue left over from the
        // previous case.
        const int generation = controller().generation();
        if (c.asAction) {
            model.runAction(c.tapped, DownloadedTrackAction::playNow);
        } else {
            model.playDownloaded(c.tapped);
        }
        EXPECT_TRUE(waitUntil([&] { return controller().generation() > generation && controller().state() == shown; },
                              kLong))
            << controller().state().join(QLatin1Char(',')).toStdString();
        // The queue is set before playback reports its song, so the current song needs a wait of
        // its own.
        EXPECT_TRUE(waitUntil([&] { return currentSongId() == tapped; }, kLong)) << currentSongId().toStdString();
    }
    EXPECT_EQ(shownIds().size(), 3);
}

TEST_F(DownloadsScreenAudioTest, AddToQueueAppendsTheSongAndSaysSo)
{
    addDownloads(2);
    DownloadsScreenModel& model = screen();
    ASSERT_TRUE(waitUntil([&] { return loaded(2); }, kLong));
    // With one row shown the tap queues s1 alone; unfiltered it would queue both songs and leave
    // nothing to append.
    model.setQuery(QStringLiteral("tone 1"));
    ASSERT_EQ(shownIds(), QStringList{QStringLiteral("s1")});
    model.playDownloaded(0);
    ASSERT_TRUE(waitUntil([&] { return controller().state() == QStringList{QStringLiteral("s1")}; }, kLong));

    // Index 0 is now s2. Changing the filter must not disturb the queue that is already playing.
    model.setQuery(QStringLiteral("tone 2"));
    model.runAction(0, DownloadedTrackAction::addQueue);
    // The action runs on after the call returns; once the model is idle, the queue and notices are
    // read without further waiting.
    ASSERT_TRUE(waitUntil([&] { return model.idle(); }, kLong));
    EXPECT_EQ(controller().state(), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    EXPECT_EQ(currentSongId(), QStringLiteral("s1")) << "appending leaves what plays";
    EXPECT_EQ(notices_, QStringList{QStringLiteral("success: \"Tone 2\" added to queue.")});

    // A song without a title is named by its id.
    runTask(graph_->database().execute(QStringLiteral("UPDATE songs SET title = '' WHERE id = 's2'")));
    // The song has just lost the title that "tone 2" matched, so the filter is cleared to keep its
    // row in view.
    model.setQuery(QString());
    ASSERT_TRUE(waitUntil(
        [&] {
            // The row is looked up again on each attempt, and a result of -1 is caught before
            // songOf is asked. The wait ends when the emptied title has reached the model.
            const int at = shownIds().indexOf(QStringLiteral("s2"));
            const auto song = at < 0 ? std::nullopt : model.downloadedRows()->songOf(at);
            return song && song->title.isEmpty();
        },
        kLong));
    // Drops the notice for "Tone 2"; otherwise the wait below would end at once on the old entry.
    notices_.clear();
    model.runAction(shownIds().indexOf(QStringLiteral("s2")), DownloadedTrackAction::addQueue);
    ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }, kLong));
    EXPECT_EQ(notices_, QStringList{QStringLiteral("success: \"s2\" added to queue.")});
}

} // namespace
} // namespace tarlo::test
