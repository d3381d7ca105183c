/*
 * Exercises the value types behind playback without a player or a database: each is filled in by
 * hand, asked a question and compared with the expected answer. Snapshot queries cover the next
 * item, the place of the current song in another list, row indicators and OS controls. The
 * navigation intent carries state from call to call, so the order of its calls matters, while the
 * artist page snapshot answers with a changed copy and stays as it was.
 */
#include "database/daos/library_dao.h"
#include "features/player/domain/playback_types.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using Indicator = SongPlaybackIndicatorState;

QStringList ids(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* n : names) {
        list << QString::fromLatin1(n);
    }
    return list;
}

// An index outside the queue is allowed: QStringList::value then returns an empty string instead
// of asserting, so currentSongId is empty while currentIndex keeps the bad value.
PlaybackSnapshot queueAt(const QStringList& queue, int index)
{
    PlaybackSnapshot s;
    s.queueSongIds = queue;
    s.currentIndex = index;
    s.currentSongId = queue.value(index);
    return s;
}

TEST(PlaybackSnapshotTest, EqualityIgnoresOnlyThePositions)
{
    PlaybackSnapshot a = queueAt(ids({"a", "b"}), 0);
    a.duration = Micros(10'000'000);
    PlaybackSnapshot b = a;
    b.position = Micros(5'000'000);
    b.bufferedPosition = Micros(9'000'000);
    EXPECT_EQ(a, b);
    b.duration = Micros(10'000'001);
    EXPECT_NE(a, b);

    PlaybackSnapshot radio = a;
    radio.radioStation = RadioStationMetadata{.stationId = QStringLiteral("st"), .stationName = QStringLiteral("S"),
                                              .streamUrl = QStringLiteral("http://127.0.0.1/s")};
    EXPECT_NE(a, radio);
    PlaybackSnapshot sameRadio = radio;
    EXPECT_EQ(radio, sameRadio);
    sameRadio.radioStation->title = QStringLiteral("Now");
    EXPECT_NE(radio, sameRadio);
}

struct UpcomingCase {
    const char* name;
    QStringList queue;
    int index;
    RepeatModeValue repeat;
    ShuffleModeValue shuffle;
    std::optional<QString> expected;
};

TEST(PlaybackSnapshotTest, UpcomingItemFollowsRepeatShuffleAndTheQueueEnd)
{
    using R = RepeatModeValue;
    using S = ShuffleModeValue;
    const QStringList three = ids({"a", "b", "c"});
    // At index 2 of three, repeat all wraps to index 0 and gives "a", but with shuffle on the wrap
    // gives nothing. A queue of one item is the exception: "x" follows itself even when shuffled.
    // Repeat one names no upcoming item even with "b" next in the queue.
    const UpcomingCase cases[] = {
        {"middle", three, 1, R::none, S::none, QStringLiteral("c")},
        {"end without repeat", three, 2, R::none, S::none, std::nullopt},
        {"end, repeat all", three, 2, R::all, S::none, QStringLiteral("a")},
        {"end, repeat all, shuffled", three, 2, R::all, S::all, std::nullopt},
        {"single item on repeat all", ids({"x"}), 0, R::all, S::all, QStringLiteral("x")},
        {"repeat one", three, 0, R::one, S::none, std::nullopt},
        {"index out of range", three, 3, R::all, S::none, std::nullopt},
    };
    for (const auto& c : cases) {
        PlaybackSnapshot s = queueAt(c.queue, c.index);
        s.repeatMode = c.repeat;
        s.shuffleMode = c.shuffle;
        EXPECT_EQ(s.upcomingItemId(), c.expected) << c.name;
    }
    PlaybackSnapshot mismatch = queueAt(three, 0);
    // Index 0 holds "a", so a current song of "b" contradicts the queue, and the snapshot then
    // names nothing rather than trusting either one.
    mismatch.currentSongId = QStringLiteral("b");
    EXPECT_EQ(mismatch.upcomingItemId(), std::nullopt);
    PlaybackSnapshot radio = queueAt(three, 0);
    radio.radioStation = RadioStationMetadata{};
    EXPECT_EQ(radio.upcomingItemId(), std::nullopt);
}

TEST(PlaybackSnapshotTest, ASongQueuedTwiceKeepsItsOwnPlaceInAnotherList)
{
    const PlaybackSnapshot s = queueAt(ids({"a", "x", "b", "x"}), 3);
    // Occurrences are matched by count. Index 3 is the second "x" of the queue, and the second "x"
    // of the other list sits at 2. A list with a single "x" has no second one, so the next check
    // expects no index instead of the first match.
    EXPECT_EQ(s.resolveCurrentIndex(ids({"x", "b", "x", "a"})), 2);
    EXPECT_EQ(s.resolveCurrentIndex(ids({"x", "b"})), std::nullopt);
    EXPECT_EQ(s.resolveCurrentIndex(s.queueSongIds), 3);
    // Kept only when the place lies inside the other list.
    EXPECT_EQ(s.currentIndexIn(ids({"a", "x"})), std::nullopt);
    EXPECT_EQ(s.currentIndexIn(ids({"x", "x"})), 1);

    PlaybackSnapshot staged = s;
    staged.isLoading = true;
    staged.hasPendingLogicalQueue = true;
    // With a load under way and a logical queue still pending, no index is reported even for the
    // snapshot's own queue.
    EXPECT_EQ(staged.currentIndexIn(s.queueSongIds), std::nullopt);
}

TEST(PlaybackSnapshotTest, TheRowIndicatorPrefersTheLoadingSongThenTheGivenIndex)
{
    const QStringList rows = ids({"a", "b", "a", "c"});
    PlaybackSnapshot s = queueAt(ids({"a", "b", "a", "c"}), 0);
    auto states = [&](std::optional<int> current) {
        QList<Indicator> out;
        for (int i = 0; i < rows.size(); ++i) {
            out << s.indicatorFor(rows, i, current);
        }
        return out;
    };
    using I = Indicator;
    // The given index 2 wins over the snapshot's own currentIndex of 0, which keeps the other "a"
    // row inactive.
    EXPECT_EQ(states(2), (QList<I>{I::inactive, I::inactive, I::current, I::inactive}));
    // Without an index every row of the current song shows as current.
    EXPECT_EQ(states(std::nullopt), (QList<I>{I::current, I::inactive, I::current, I::inactive}));
    EXPECT_EQ(states(9), states(std::nullopt));

    s.isLoading = true;
    s.loadingSongId = QStringLiteral("a");
    EXPECT_EQ(states(2), (QList<I>{I::inactive, I::inactive, I::loading, I::inactive}));
    // Row 3 holds "c", not the loading "a", so the index can't pick the row and the first "a" is
    // marked. Nothing shows as current meanwhile.
    EXPECT_EQ(states(3), (QList<I>{I::loading, I::inactive, I::inactive, I::inactive}));
    // A blank loading id counts as none even with isLoading set. The given index then marks row 3
    // although currentSongId is still "a".
    s.loadingSongId = QStringLiteral("  ");
    EXPECT_EQ(states(3), (QList<I>{I::inactive, I::inactive, I::inactive, I::current}));
}

// The situations of the OS control table.
TEST(PlaybackSnapshotTest, OsControlsFollowIndexDurationRadioAndPlayState)
{
    struct Case {
        const char* name;
        std::optional<int> index;
        Micros duration;
        bool radio;
        bool playing;
        ProcessingState state;
        int length;
        // Filled by position, so reordering the members of the capabilities type would change what
        // the rows below mean without a compile error.
        TarloOsControlCapabilities expected;
    };
    using P = ProcessingState;
    const Micros known(200'000'000);
    // Playing swaps the first two flags, and buffering without playing clears both. The last item
    // clears the fifth. At index 0 an unknown duration clears the fourth and sixth, while a known
    // one sets them. Radio has no index and clears the last four. A missing index without radio,
    // or an index equal to the length, gives none().
    const Case cases[] = {
        {"paused, middle, known duration", 1, known, false, false, P::ready, 3, {true, false, true, true, true, true, true}},
        {"playing, last item", 2, known, false, true, P::ready, 3, {false, true, true, true, false, true, true}},
        {"paused, first item, unknown duration", 0, Micros(0), false, false, P::ready, 3,
         {true, false, true, false, true, false, true}},
        {"first item with duration restarts", 0, known, false, false, P::ready, 3,
         {true, false, true, true, true, true, true}},
        {"buffering, not playing", 1, known, false, false, P::buffering, 3, {false, false, true, true, true, true, true}},
        {"radio, playing", std::nullopt, Micros(0), true, true, P::ready, 0, {false, true, true, false, false, false, false}},
        {"radio, paused", std::nullopt, Micros(0), true, false, P::ready, 0, {true, false, true, false, false, false, false}},
        {"empty queue", std::nullopt, Micros(0), false, false, P::idle, 0, TarloOsControlCapabilities::none()},
        {"index past the end", 3, known, false, false, P::ready, 3, TarloOsControlCapabilities::none()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TarloOsControlCapabilities::resolve(c.index, c.duration, c.radio, c.playing, c.state, c.length),
                  c.expected)
            << c.name;
    }
    PlaybackSnapshot s = queueAt(ids({"a", "b"}), 1);
    s.playing = true;
    s.processingState = P::ready;
    s.duration = known;
    EXPECT_EQ(s.osControlCapabilities(), (TarloOsControlCapabilities{false, true, true, true, false, true, true}));
}

// ---------------------------------------------------------------- navigation intent

struct PreviousCase {
    const char* name;
    int current;
    Micros position;
    bool wrap;
    PlaybackNavigationOutcome outcome;
    int target;
};

TEST(PlaybackNavigationIntentTest, PreviousRestartsOrStepsBackByPositionAndWrap)
{
    using O = PlaybackNavigationOutcome;
    const QList<int> order{0, 1, 2, 3};
    const PreviousCase cases[] = {
        {"5 s into the second item", 1, Micros(5'000'000), false, O::restart, 1},
        {"2 s into the second item", 1, Micros(2'000'000), false, O::previous, 0},
        {"first item without repeat", 0, Micros(0), false, O::restart, 0},
        {"first item, repeat all", 0, Micros(1'000'000), true, O::previous, 3},
    };
    for (const auto& c : cases) {
        // A fresh intent per case, because a pending target left by the previous one could change
        // the outcome, and the generation would no longer be 1.
        PlaybackNavigationIntent intent;
        const auto d = intent.decide(c.current, c.position, order, false, c.wrap);
        EXPECT_EQ(d.outcome, c.outcome) << c.name;
        EXPECT_EQ(d.target, c.target) << c.name;
        EXPECT_EQ(d.generation, 1) << c.name;
        EXPECT_TRUE(intent.active()) << c.name;
    }
}

TEST(PlaybackNavigationIntentTest, QuickPressesStepFromThePendingTarget)
{
    PlaybackNavigationIntent intent;
    const QList<int> order{0, 1, 2};
    const auto first = intent.decide(0, Micros(0), order, true, false);
    // The current index passed in is still 0, but the second press starts from the pending target
    // 1 and so reaches 2.
    const auto second = intent.decide(0, Micros(0), order, true, false);
    EXPECT_EQ(first, (PlaybackNavigationDecision{1, 1, PlaybackNavigationOutcome::next}));
    EXPECT_EQ(second, (PlaybackNavigationDecision{2, 2, PlaybackNavigationOutcome::next}));
    // Generation 1 was overtaken by 2, so completing it must not end the newer pending step.
    intent.complete(1);
    EXPECT_TRUE(intent.active());

    // At the end without wrap: nothing changes, the pending target stays.
    const auto end = intent.decide(0, Micros(0), order, true, false);
    EXPECT_EQ(end, (PlaybackNavigationDecision{2, 2, PlaybackNavigationOutcome::unavailableNext}));
    // A previous while a skip is pending never restarts for the position.
    const auto back = intent.decide(0, Micros(60'000'000), order, false, false);
    EXPECT_EQ(back, (PlaybackNavigationDecision{3, 1, PlaybackNavigationOutcome::previous}));

    // Three is the newest generation, so this completion does end the intent. The reset then
    // raises the generation to 4 and clears the target.
    intent.complete(3);
    EXPECT_FALSE(intent.active());
    intent.reset();
    EXPECT_EQ(intent.generation(), 4);
    EXPECT_EQ(intent.target(), std::nullopt);
    const auto none = intent.decide(std::nullopt, Micros(0), order, false, true);
    // An unavailable step takes no new generation: it stays at 4, and wrap doesn't help without a
    // current index.
    EXPECT_EQ(none, (PlaybackNavigationDecision{4, std::nullopt, PlaybackNavigationOutcome::unavailablePrevious}));
}

// ---------------------------------------------------------------- artist page

TEST(ArtistPlaybackSnapshotTest, AnAlbumsSongsGoBetweenItsNeighboursWithoutDuplicates)
{
    auto album = [](const char* id) {
        AlbumsTableData a;
        a.id = QString::fromLatin1(id);
        a.name = QString::fromLatin1(id);
        return a;
    };
    auto song = [](const char* id, const char* albumId) {
        SongsTableData s;
        s.id = QString::fromLatin1(id);
        s.albumId = QString::fromLatin1(albumId);
        return s;
    };
    auto songIds = [](const ArtistPlaybackSnapshot& s) {
        QStringList out;
        for (const auto& row : s.songs) {
            out << row.id;
        }
        return out;
    };
    ArtistPlaybackSnapshot snapshot{.artist = std::nullopt,
                                    .albums = {album("one"), album("two"), album("three")},
                                    .songs = {song("1a", "one"), song("1b", "one"), song("2old", "two"), song("3a", "three")}};
    AlbumsTableData renamed = album("two");
    renamed.name = QStringLiteral("Two (remaster)");
    // Album two's old song is replaced in place. "1a" is dropped because album one already has it,
    // and the repeated "2a" is kept once, which leaves 2a and 2b between 1b and 3a.
    const auto next = snapshot.withAlbumSongs(QStringLiteral("two"), renamed,
                                              {song("2a", "two"), song("1a", "one"), song("2b", "two"), song("2a", "two")});
    EXPECT_EQ(songIds(next), ids({"1a", "1b", "2a", "2b", "3a"}));
    EXPECT_EQ(next.albums[1].name, QStringLiteral("Two (remaster)"));
    EXPECT_EQ(songIds(snapshot), ids({"1a", "1b", "2old", "3a"}));

    // An album the snapshot doesn't list changes nothing, and its songs aren't added.
    const auto unchanged = snapshot.withAlbumSongs(QStringLiteral("nope"), std::nullopt, {song("x", "nope")});
    EXPECT_EQ(songIds(unchanged), songIds(snapshot));
    // The last album's songs go to the end.
    const auto last = snapshot.withAlbumSongs(QStringLiteral("three"), std::nullopt, {song("3z", "three")});
    EXPECT_EQ(songIds(last), ids({"1a", "1b", "2old", "3z"}));
}

} // namespace
} // namespace tarlo
