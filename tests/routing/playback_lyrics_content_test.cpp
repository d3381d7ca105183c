// The lyrics of a now-playing view over the graph: the active line follows
// the engine's position and changes once per line, a tapped line seeks
// through the engine, and only LRCLIB lyrics carry the source label.

#include "app/wiring/shell_wiring.h"
#include "common_widgets/lyrics_display_state.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "providers/playback_state_cells.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "shell_graph_fixture.h"

#include <QDateTime>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Runs the lyrics content state over a state graph whose playback handler records the seeks it
// receives. The fixture attaches that handler, caches three synced lines for s1 and publishes s1
// as the current song, so a test only builds the content state and sets the song id. Positions
// enter through the handler's signal and come out as the active line; a tapped line comes back as
// a recorded seek in microseconds.
class SeekingHandler : public test::PublishingHandler {
public:
    QCoro::Task<void> seek(Micros position) override
    {
        seeks << position;
        co_return;
    }
    QList<Micros> seeks;
};

class PlaybackLyricsContentTest : public test::ShellGraphTest {
protected:
    void SetUp() override
    {
        ShellGraphTest::SetUp();
        seeking_ = std::make_shared<SeekingHandler>();
        // The base SetUp has already attached handler_. This later attach routes the graph's seeks
        // and positions through seeking_, so these tests must emit from seeking_.
        runTask(graph_->audioHandlerState().attach(seeking_));
        ExternalLyricsCacheTableData row;
        row.songId = QStringLiteral("s1");
        row.source = QStringLiteral("serverSynced");
        // The stamps become line starts in milliseconds: [00:02.00] is the 2000 that
        // activeLineStartMs() reports and seekTo() takes.
        row.syncedLyrics = QStringLiteral("[00:01.00]One\n[00:02.00]Two\n[00:03.00]Three\n");
        row.fetchedAt = QDateTime::currentDateTimeUtc();
        row.ttlSeconds = 86400;
        runTask(LibraryDao(graph_->database()).upsertExternalLyrics(row));
        PlaybackSnapshot s;
        s.queueSongIds = {QStringLiteral("s1")};
        s.currentSongId = QStringLiteral("s1");
        s.currentIndex = 0;
        seeking_->publish(s);
    }
    // TearDown calls this before it disposes the graph, so the content state goes before the graph
    // its dependencies come from.
    void releaseShell() override { content_.reset(); }

    void position(qint64 ms)
    {
        emit seeking_->positionChanged(Micros(ms * 1000));
        // Waiting for the graph's position cell lets callers read the active line straight
        // afterwards. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playbackPosition().latest() == Micros(ms * 1000); }));
    }

    std::shared_ptr<SeekingHandler> seeking_;
    std::unique_ptr<PlaybackLyricsContentState> content_;
};

TEST_F(PlaybackLyricsContentTest, TheActiveLineFollowsTheEngineOncePerLine)
{
    int failures = 0;
    content_ = std::make_unique<PlaybackLyricsContentState>(playbackLyricsContentDepsOf(*graph_), [&](std::exception_ptr) { ++failures; });
    content_->setSongId(QStringLiteral("s1"));
    ASSERT_TRUE(waitUntil([&] { return content_->status() == LyricsContentStatus::ready; }));
    // Before the first line the answer is -1; 1999 still belongs to the line at 1000, 2000 already
    // starts the next, and 9000 keeps the last line.
    const struct {
        qint64 positionMs;
        qint64 active;
    } cases[] = {{500, -1}, {1000, 1000}, {1999, 1000}, {2000, 2000}, {9000, 3000}};
    for (const auto& c : cases) {
        position(c.positionMs);
        EXPECT_EQ(content_->activeLineStartMs(), c.active) << c.positionMs;
    }
    // Ticks at 60 Hz over the first three seconds: one change per line.
    position(0);
    // Read after position(0) has taken the active line from 3000 back to -1, so that change stays
    // out of the difference.
    const int before = content_->lineChanges();
    // The step is 1/60 s rounded up: tick 60 lands at 1,000,020 µs, tick 120 at 2,000,040 and tick
    // 180 at 3,000,060, each just past a line start. With 16,666, tick 180 would reach only
    // 2,999,880 and miss the third line.
    for (int tick = 0; tick <= 180; ++tick) {
        emit seeking_->positionChanged(Micros(qint64(tick) * 16'667));
    }
    ASSERT_TRUE(waitUntil([&] { return content_->activeLineStartMs() == 3000; }));
    EXPECT_EQ(content_->lineChanges() - before, 3);

    // A tapped line seeks there through the engine.
    content_->seekTo(2000);
    ASSERT_TRUE(waitUntil([&] { return seeking_->seeks.size() == 1; }));
    EXPECT_EQ(seeking_->seeks.front(), Micros(2'000'000));
    EXPECT_EQ(failures, 0);
}

// The view attaches its display as QML does, by name: the display gets the
// lines and the line being sung, and a tapped line seeks through the engine.
// Anything else attached, or a display gone, is fed nothing.
TEST_F(PlaybackLyricsContentTest, TheAttachedDisplayShowsTheLinesAndSeeksThroughTheEngine)
{
    content_ = std::make_unique<PlaybackLyricsContentState>(playbackLyricsContentDepsOf(*graph_), [](std::exception_ptr) {});
    LyricsDisplayState display;
    // The method is looked up by its string name at run time, so a rename or a changed parameter
    // type fails here and not at compile time.
    ASSERT_TRUE(QMetaObject::invokeMethod(content_.get(), "attachDisplay", Q_ARG(QObject*, &display)));
    content_->setSongId(QStringLiteral("s1"));
    ASSERT_TRUE(waitUntil([&] { return display.hasSyncedLines(); }));
    EXPECT_EQ(display.mode(), LyricsDisplayMode::synced);
    EXPECT_EQ(display.timedLines().size(), 3);
    position(2000);
    ASSERT_TRUE(waitUntil([&] { return display.inputs().position == Micros(2'000'000); }));

    display.lineTapped(0);
    ASSERT_TRUE(waitUntil([&] { return seeking_->seeks.size() == 1; }));
    EXPECT_EQ(seeking_->seeks.front(), Micros(1'000'000));

    auto gone = std::make_unique<LyricsDisplayState>();
    content_->attachDisplay(gone.get());
    // The display is destroyed while still attached, so the next position must not reach it
    // through a stale pointer.
    gone.reset();
    position(3000);
    EXPECT_EQ(content_->activeLineStartMs(), 3000);
    QObject other;
    content_->attachDisplay(&other);
    position(1000);
    EXPECT_EQ(content_->activeLineStartMs(), 1000);
    // Attaching another object ended the feed to this display: it still holds 2 s although 3 s and
    // 1 s followed.
    EXPECT_EQ(display.inputs().position, Micros(2'000'000));
}

TEST(LyricsFooter, OnlyLrclibLyricsWithTextCarryTheCredit)
{
    LyricsList synced;
    synced.structuredLyrics.append(StructuredLyrics{std::nullopt, true, {LyricLine{0, std::nullopt, QString("a")}}});
    LyricsList blank;
    // The list has a line, but only of spaces, so a check for an empty list would not be enough to
    // withhold the credit.
    blank.structuredLyrics.append(StructuredLyrics{std::nullopt, true, {LyricLine{0, std::nullopt, QString("  ")}}});
    LyricsList plain;
    plain.value = QStringLiteral("words");
    const struct {
        LyricsResolution resolution;
        std::optional<QString> label;
    } cases[] = {
        {{.lyrics = synced, .source = LyricsSource::lrclibSynced}, QStringLiteral("Lyrics source: LRCLIB (synced)")},
        {{.lyrics = plain, .source = LyricsSource::lrclibPlain}, QStringLiteral("Lyrics source: LRCLIB")},
        {{.lyrics = blank, .source = LyricsSource::lrclibSynced}, std::nullopt},
        {{.lyrics = synced, .source = LyricsSource::serverSynced}, std::nullopt},
        {{.lyrics = plain, .source = LyricsSource::serverPlain}, std::nullopt},
    };
    for (const auto& c : cases) {
        const LyricsFooter footer = lyricsFooterFor(c.resolution);
        EXPECT_EQ(footer.sourceLabel, c.label);
        EXPECT_EQ(footer.attribution.has_value(), c.label.has_value());
    }
}

} // namespace
} // namespace tarlo
