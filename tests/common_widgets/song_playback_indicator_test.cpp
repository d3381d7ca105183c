// Which row shows the playing marker, from the three snapshot values.

#include "common_widgets/song_playback_indicator.h"
#include "common/value_cell.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using State = SongPlaybackIndicatorState;

// The table calls songPlaybackIndicatorState with a row's song id and three facts: the current id,
// the loading flag and the loading id. While the flag is set and a loading id is present, that id
// decides: with a current and b loading, row b is loading and row a inactive. With the flag set
// but no loading id, the current id still counts, and with the flag clear a leftover loading id is
// ignored.
TEST(SongPlaybackIndicator, TheEffectiveIdIsTheLoadingOneWhileItLoads)
{
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    // Ids are compared without their surrounding spaces, so " a " matches a. A blank id matches
    // nothing, not even a current id made of the same blanks.
    const struct {
        const char* name;
        const char* song;
        PlaybackIndicatorFacts facts;
        State state;
    } cases[] = {
        {"current", "a", {a, false, std::nullopt}, State::current},
        {"other row", "b", {a, false, std::nullopt}, State::inactive},
        {"padded id", " a ", {a, false, std::nullopt}, State::current},
        {"spaces only", "   ", {QStringLiteral("   "), false, std::nullopt}, State::inactive},
        {"empty", "", {QString(), false, std::nullopt}, State::inactive},
        {"loading the next: new row", "b", {a, true, b}, State::loading},
        {"loading the next: old row", "a", {a, true, b}, State::inactive},
        {"loading without an id", "a", {a, true, std::nullopt}, State::current},
        {"loading the current again", "a", {a, true, a}, State::loading},
        {"a stale loading id while idle", "b", {a, false, b}, State::inactive},
        {"nothing playing", "a", {std::nullopt, false, std::nullopt}, State::inactive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(songPlaybackIndicatorState(QString::fromLatin1(c.song), c.facts), c.state);
    }
}

TEST(SongPlaybackIndicator, RowsFollowTheSnapshotButNotItsPositionTicks)
{
    ValueCell<PlaybackSnapshot> playerState(QStringLiteral("playerStateProvider"));
    PlaybackIndicatorSource source(playerState);
    SongPlaybackIndicator row;
    row.setSongId(QStringLiteral("s2"));
    row.setSource(&source);
    // Both spies start after the id and the source are set, so they count just the changes that
    // later snapshots cause.
    QSignalSpy facts(&source, &PlaybackIndicatorSource::factsChanged);
    QSignalSpy states(&row, &SongPlaybackIndicator::stateChanged);

    PlaybackSnapshot snapshot;
    snapshot.currentSongId = QStringLiteral("s2");
    playerState.setValue(snapshot);
    EXPECT_EQ(row.state(), State::current);
    EXPECT_TRUE(row.active());
    EXPECT_EQ(states.size(), 1);

    snapshot.position = std::chrono::microseconds(5'000'000);
    snapshot.playing = true;
    playerState.setValue(snapshot);
    EXPECT_EQ(facts.size(), 1) << "a position tick or play state is no change of the marker";
    EXPECT_EQ(states.size(), 1);

    // The current id stays s2 while s3 loads, so the marker leaves this row although its own song
    // is still the current one.
    snapshot.isLoading = true;
    snapshot.loadingSongId = QStringLiteral("s3");
    playerState.setValue(snapshot);
    EXPECT_EQ(row.state(), State::inactive);

    // A reused delegate takes the new song's state at once.
    row.setSongId(QStringLiteral("s3"));
    EXPECT_EQ(row.state(), State::loading);
}

} // namespace
} // namespace tarlo
