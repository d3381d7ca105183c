// The playback cells follow whichever handler is attached.

#include "../features/server/fake_reachability_inputs.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "database/tables/songs_table.h"
#include "providers/playback_state_cells.h"
#include "fake_playback_handler.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace tarlo {
namespace {

using test::FreshHome;
using test::runTask;
using test::waitUntil;

using test::PublishingHandler;

// The fixed second song \"later\" leaves something queued behind the current one. Index 0,
// currentSongId and the first queue entry name the same song, so a test that changes one must
// change the others.
PlaybackSnapshot playingSnapshot(const QString& songId)
{
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {songId, QStringLiteral("later")};
    snapshot.currentSongId = songId;
    snapshot.currentIndex = 0;
    snapshot.playing = true;
    return snapshot;
}

// Records every event of a stream cell as it arrives.
template <typename T>
struct Recorder {
    // Only events sent after construction are recorded, so whatever a cell already holds does not
    // count in events. The connection ends with context, and the QObject member makes the recorder
    // non-copyable, which keeps the captured this valid.
    explicit Recorder(EventStreamCell<T>& cell)
    {
        // latest() is an optional, dereferenced unchecked here: the recorder relies on the cell
        // storing an event before it emits changed.
        QObject::connect(&cell, &StateCell::changed, &context, [this, &cell] { events.push_back(*cell.latest()); });
    }
    QObject context;
    std::vector<T> events;
};

// Each test builds a whole AppGraph on in-memory credentials and a fake network reader, reads the
// cells through playbackState() and swaps handlers through audioHandlerState().
class PlaybackStateCellsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &network_;
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is therefore kept in the returned task and surfaces when that is awaited, not
        // at the call.
        overrides.engineInitializer = []() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            throw std::runtime_error("not used here");
            co_return std::shared_ptr<TarloPlaybackHandler>{};
        };
        graph_ = std::make_unique<AppGraph>(overrides);
    }
    void TearDown() override
    {
        // Disposal is asynchronous, so it is run to its end while the graph still exists; only
        // then may the graph be destroyed.
        runTask(graph_->dispose());
        graph_.reset();
    }

    // Runs the attach task to completion, so the cells can be checked right after the call.
    void attach(const std::shared_ptr<PublishingHandler>& handler)
    {
        runTask(graph_->audioHandlerState().attach(handler));
    }

    // Members are destroyed in reverse order: the graph goes first, while the network reader it
    // was given by raw pointer still lives.
    FreshHome home_;
    test::FakeNetworkReader network_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(PlaybackStateCellsTest, WithoutAHandlerTheCellsShowNeutralValues)
{
    PlaybackStateCells& cells = graph_->playbackState();
    EXPECT_EQ(cells.playerState().value(), PlaybackSnapshot{});
    EXPECT_EQ(cells.playbackSnapshot().eventCount(), 1u);
    EXPECT_EQ(cells.playbackPosition().eventCount(), 1u);
    EXPECT_EQ(cells.playbackPosition().latest(), Micros(0));
    EXPECT_EQ(cells.currentMediaItem().eventCount(), 2u) << "none, then none again";
    // The item cell holds an optional inside an optional: the outer one says whether an event has
    // come, the inner one whether an item is playing. Here an event came and it says none.
    ASSERT_TRUE(cells.currentMediaItem().latest().has_value());
    EXPECT_EQ(*cells.currentMediaItem().latest(), std::nullopt);
    // Cues, drops and stalls are occurrences without a neutral value, so without a handler their
    // cells have no event at all, unlike the snapshot and position cells above.
    EXPECT_EQ(cells.transportVisualCue().eventCount(), 0u);
    EXPECT_EQ(cells.queueSongsDropped().eventCount(), 0u);
    EXPECT_EQ(cells.playbackSelectionStalled().eventCount(), 0u);
    EXPECT_EQ(cells.currentRadioStationId().value(), std::nullopt);
}

TEST_F(PlaybackStateCellsTest, AttachingStartsWithTheHandlersCurrentStateThenFollowsIt)
{
    PlaybackStateCells& cells = graph_->playbackState();
    // Both cells already hold their neutral events by now. The recorders skip those, so the counts
    // below cover the attach alone: one snapshot and two items.
    Recorder<PlaybackSnapshot> snapshots(cells.playbackSnapshot());
    Recorder<std::optional<PlaybackQueueItem>> items(cells.currentMediaItem());

    auto handler = std::make_shared<PublishingHandler>();
    // State is set before attaching and never published, so seeing it in the cells proves that
    // attaching reads the handler's current values.
    handler->snapshot = playingSnapshot(QStringLiteral("s1"));
    handler->item = PlaybackQueueItem{.id = QStringLiteral("s1"), .title = QStringLiteral("One")};
    attach(handler);

    ASSERT_EQ(snapshots.events.size(), 1u);
    EXPECT_EQ(snapshots.events[0], handler->snapshot) << "the current snapshot comes before any change";
    EXPECT_EQ(cells.playerState().value(), handler->snapshot);
    ASSERT_EQ(items.events.size(), 2u);
    EXPECT_EQ(items.events[0], std::nullopt) << "always none first, even with a current item";
    EXPECT_EQ(items.events[1], handler->item);

    PlaybackSnapshot radio = playingSnapshot(QStringLiteral("s2"));
    radio.radioStation = RadioStationMetadata{.stationId = QStringLiteral("st-7"), .stationName = QStringLiteral("Seven")};
    handler->publish(radio);
    EXPECT_EQ(cells.playerState().value(), radio);
    // The station id has no signal of its own in this test; it follows from the radioStation
    // inside the snapshot just published.
    EXPECT_EQ(cells.currentRadioStationId().value(), QStringLiteral("st-7"));

    emit handler->positionChanged(Micros(1'500'000));
    EXPECT_EQ(cells.playbackPosition().latest(), Micros(1'500'000));
    const PlaybackQueueItem two{.id = QStringLiteral("s2"), .title = QStringLiteral("Two")};
    emit handler->currentQueueItemChanged(two);
    EXPECT_EQ(items.events.back(), two);
}

TEST_F(PlaybackStateCellsTest, RepeatedEventsCountEachTimeAndADetachedHandlerIsNoLongerHeard)
{
    PlaybackStateCells& cells = graph_->playbackState();
    auto handler = std::make_shared<PublishingHandler>();
    attach(handler);
    const TransportVisualCue cue{1, TransportVisualIntent::next, QStringLiteral("s1")};
    emit handler->transportVisualCue(cue);
    // The identical cue is sent again on purpose. A cell that compared values would stay at one
    // event, and a repeated press of the same control would be lost.
    emit handler->transportVisualCue(cue);
    EXPECT_EQ(cells.transportVisualCue().eventCount(), 2u);
    emit handler->queueSongsDropped(QueueSongsDropped{{QStringLiteral("x")}, QueueDropReason::insert});
    EXPECT_EQ(cells.queueSongsDropped().latest()->songIds, QStringList{QStringLiteral("x")});
    emit handler->selectionDropped(QStringLiteral("gone"), QStringLiteral("Gone"));
    EXPECT_EQ(cells.playbackSelectionStalled().latest()->songId, QStringLiteral("gone"));
    QSignalSpy radioErrors(&cells.radioStreamError(), &StateCell::changed);
    emit handler->radioStreamFailed();
    // radioStreamFailed carries no data, so the cell has to supply a value that differs from one
    // failure to the next. The first is kept here to compare with the second.
    const std::optional<quint64> first = cells.radioStreamError().latest();
    emit handler->radioStreamFailed();
    EXPECT_EQ(radioErrors.count(), 2) << "two errors in a row are two events";
    EXPECT_NE(cells.radioStreamError().latest(), first);

    // Leaves a non-neutral snapshot in place, so the return to neutral after detaching is a real
    // change.
    handler->publish(playingSnapshot(QStringLiteral("s1")));
    runTask(graph_->audioHandlerState().detach());
    // Detaching disposes the handler once, but the test's own shared_ptr keeps the object alive,
    // so it can still emit below.
    EXPECT_EQ(handler->disposals, 1);
    EXPECT_EQ(cells.playerState().value(), PlaybackSnapshot{}) << "neutral again";
    EXPECT_EQ(cells.transportVisualCue().latest(), std::nullopt);

    // The baseline is taken after detaching, so only what the detached handler sends could move
    // it.
    const quint64 cues = cells.transportVisualCue().eventCount();
    handler->publish(playingSnapshot(QStringLiteral("late")));
    emit handler->transportVisualCue(cue);
    EXPECT_EQ(cells.playerState().value(), PlaybackSnapshot{});
    EXPECT_EQ(cells.transportVisualCue().eventCount(), cues);

    // A replacement is followed from its own current state.
    auto next = std::make_shared<PublishingHandler>();
    next->snapshot = playingSnapshot(QStringLiteral("n1"));
    attach(next);
    EXPECT_EQ(cells.playerState().value(), next->snapshot);
}

TEST_F(PlaybackStateCellsTest, BufferStateIsTheHandlersCurrentOneFirstThenEachPublishedOne)
{
    PlaybackStateCells& cells = graph_->playbackState();
    ASSERT_EQ(cells.playbackBufferState().eventCount(), 1u) << "one event without a handler";
    EXPECT_EQ(cells.playbackBufferState().latest(), PlaybackBufferState{});

    Recorder<PlaybackBufferState> states(cells.playbackBufferState());
    auto handler = std::make_shared<PublishingHandler>();
    handler->buffer = PlaybackBufferState{QStringLiteral("s1"), Micros(4'000'000), std::nullopt, std::nullopt};
    attach(handler);
    ASSERT_EQ(states.events.size(), 1u);
    EXPECT_EQ(states.events[0], handler->buffer) << "the current state comes before any change";

    const PlaybackBufferState ahead{QStringLiteral("s1"), Micros(5'000'000), Micros(60'000'000), Micros(70'000'000)};
    handler->publishBuffer(ahead);
    handler->publishBuffer(ahead);
    // One event from attaching plus two equal publishes makes three; the cell does not drop
    // duplicates.
    ASSERT_EQ(states.events.size(), 3u) << "the cell passes on what the handler publishes";
    EXPECT_EQ(states.events[2], ahead);

    runTask(graph_->audioHandlerState().detach());
    EXPECT_EQ(cells.playbackBufferState().latest(), PlaybackBufferState{}) << "neutral again";
    // Counted after the neutral event that detaching caused, so that one is not mistaken for the
    // late publish.
    const quint64 seen = cells.playbackBufferState().eventCount();
    handler->publishBuffer(ahead);
    EXPECT_EQ(cells.playbackBufferState().eventCount(), seen) << "a detached handler is not heard";
}

TEST(LyricsLookupTest, RowTextFirstThenThePlayingItemsAndNoLookupWithoutTitleOrArtist)
{
    SongsTableData row;
    row.id = QStringLiteral("s1");
    row.title = QStringLiteral("  ");
    row.artistName = QStringLiteral(" Row Artist ");
    row.duration = 200;
    const LyricsItemMetadata item{QStringLiteral("Item Album"), QStringLiteral("Item Artist"), Micros(181'900'000),
                                  QStringLiteral(" Item Title ")};

    // Each field is chosen separately: the blank title falls to the item and is trimmed, the
    // artist comes trimmed from the row, the unset album comes from the item, and the row's 200
    // seconds win over the item's 181.
    const std::optional<LyricsLookup> both = lyricsLookupFor(row, item);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->title, QStringLiteral("Item Title")) << "a blank row title gives way to the item's";
    EXPECT_EQ(both->artist, QStringLiteral("Row Artist"));
    EXPECT_EQ(both->album, QStringLiteral("Item Album"));
    EXPECT_EQ(both->durationSeconds, 200);

    // Without a row the item is enough. Its 181'900'000 microseconds are 181.9 seconds, cut to 181
    // where rounding would give 182.
    const std::optional<LyricsLookup> itemOnly = lyricsLookupFor(std::nullopt, item);
    ASSERT_TRUE(itemOnly);
    EXPECT_EQ(itemOnly->durationSeconds, 181) << "whole seconds of the item's duration";

    row.artistName = std::nullopt;
    EXPECT_EQ(lyricsLookupFor(row, std::nullopt), std::nullopt) << "neither a title nor an artist";
    // The two keep times are 365 days and one day, in seconds.
    EXPECT_EQ(lyricsKeepSecondsFor(true), 31'536'000);
    EXPECT_EQ(lyricsKeepSecondsFor(false), 86'400);
}

TEST_F(PlaybackStateCellsTest, LyricsRecomputeOnlyForTheirOwnPlayingItem)
{
    PlaybackStateCells& cells = graph_->playbackState();
    auto handler = std::make_shared<PublishingHandler>();
    attach(handler);
    std::shared_ptr<AsyncCell<LyricsResolution>> lyrics = cells.lyrics(QStringLiteral("s1"));
    // The first load must settle before the generation is read, so that the steps below start from
    // a stable number.
    ASSERT_TRUE(waitUntil([&] { return !lyrics->state().loading; }));
    const quint64 generation = lyrics->generation();

    emit handler->currentQueueItemChanged(PlaybackQueueItem{.id = QStringLiteral("other"), .title = QStringLiteral("O")});
    EXPECT_EQ(lyrics->generation(), generation);
    // The first item with this cell's own song id brings metadata it did not have before, so the
    // lookup runs again. The other song's item above left the generation alone.
    emit handler->currentQueueItemChanged(PlaybackQueueItem{.id = QStringLiteral("s1"), .title = QStringLiteral("One")});
    EXPECT_EQ(lyrics->generation(), generation + 1);
    emit handler->currentQueueItemChanged(PlaybackQueueItem{.id = QStringLiteral("s1"), .title = QStringLiteral("One")});
    EXPECT_EQ(lyrics->generation(), generation + 1) << "the same metadata again";
    ASSERT_TRUE(waitUntil([&] { return !lyrics->state().loading; }));
    // Either outcome is accepted, as the test is about when a lookup is repeated and not about
    // what it finds.
    EXPECT_TRUE(lyrics->state().hasValue() || lyrics->state().hasError());
}

} // namespace
} // namespace tarlo
