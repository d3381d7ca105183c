// The pure steps of the playlist commands and the device road on a real
// database file.

#include "database/dao_test_fixture.h"
#include "features/playlists/playlist_test_wires.h"

#include "database/daos/playlist_dao.h"
#include "features/playlists/data/playlist_actions.h"
#include "features/playlists/domain/playlist_changed_exception.h"
#include "features/playlists/domain/playlist_move_notice.h"

namespace tarlo {
namespace {

using test::runTask;

// Skipping empty parts means text without any id gives an empty list, not a list holding one empty
// string. Ids must be free of spaces, since a space always separates two of them.
QStringList ids(const char* spaced)
{
    return QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(PlaylistActionStepsTest, OccurrenceIsFoundAmongTheCountedEntries)
{
    struct Case {
        const char* list;
        const char* song;
        int occurrence;
        int expected;
        // -1 is a real return value meaning there is no such occurrence. -2 is only a marker in
        // this table that selects the throwing branch below.
        qsizetype position; // -2: PlaylistChangedException
    };
    // Occurrences count from zero and the result is an index into the whole list: A stands at 0, 2
    // and 4, so occurrence 1 gives 2. A song that is absent altogether gives -1 even though the
    // caller expected one. Only when some entries remain does a differing count throw.
    const Case cases[] = {
        {"A B A C A", "A", 0, 3, 0},
        {"A B A C A", "A", 1, 3, 2},
        {"A B A C A", "A", 2, 3, 4},
        {"A B A C A", "A", 3, 3, -1},
        {"A B", "X", 0, 1, -1},      // gone already: nothing to remove
        {"A B A", "A", 1, 3, -2},    // the caller counted another number
        {"A A A", "A", 1, 2, -2},
    };
    for (const Case& c : cases) {
        // The first operand has to be a std::string, because two char pointers cannot be joined
        // with +.
        SCOPED_TRACE(std::string(c.list) + " / " + c.song + " #" + std::to_string(c.occurrence));
        if (c.position == -2) {
            EXPECT_THROW(findOccurrence(ids(c.list), QLatin1String(c.song), c.occurrence, c.expected),
                         PlaylistChangedException);
        } else {
            EXPECT_EQ(findOccurrence(ids(c.list), QLatin1String(c.song), c.occurrence, c.expected), c.position);
        }
    }
}

TEST(PlaylistActionStepsTest, AddsAreDedupedAndMissingOnesCountedWithRepeats)
{
    // B is dropped because the playlist already holds it, the second C because it repeats the
    // first, and the rest keep their order. X passes through: this step knows nothing about which
    // songs exist.
    EXPECT_EQ(songsToAdd(ids("B C C X"), ids("A B")), ids("C X"));
    EXPECT_EQ(songsToAdd(ids("A B"), ids("A B")), QStringList());
    struct Case {
        const char* sent;
        const char* before;
        const char* after;
        const char* missing;
    };
    // What counts is how many entries of a song were gained between before and after, not whether
    // the song is present. In the first row C gained one and X none, so only X is missing.
    const Case cases[] = {
        {"C X", "A B", "A B C", "X"},
        {"C D", "A B", "A B C D", ""},
        // The server already held a C: only one new C counts.
        {"C C", "C", "C C", "C"},
        {"C D", "A B", "A B", "C D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(missingAfterAdd(ids(c.sent), ids(c.before), ids(c.after)), ids(c.missing));
    }
}

TEST(PlaylistActionStepsTest, RemovalIsAppliedOnlyWhenTheRestStaysInOrder)
{
    // Two conditions must hold together: the expected entries appear in the server's list in the
    // same order, with extra ones allowed between them, and the song occurs exactly count times.
    // "A B C A" meets the first but holds A twice instead of once, so it is not applied.
    struct Case {
        const char* server;
        const char* expected;
        int count;
        bool applied;
    };
    // The song is A; the caller counted it `count` times after the removal.
    const Case cases[] = {
        {"A B C", "A B C", 1, true},
        {"A X B C", "A B C", 1, true}, // someone added X: still applied
        {"A B C A", "A B C", 1, false}, // the song is still there twice
        {"B A C", "B A C", 1, true},
        {"B A C", "A B C", 1, false}, // order broken
        {"A B", "A B C", 1, false},   // a row too many went
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(removalApplied(ids(c.server), ids(c.expected), QStringLiteral("A"), c.count), c.applied);
    }
}

TEST(PlaylistActionStepsTest, RemovalPausesGrowAndStayBounded)
{
    using std::chrono::milliseconds;
    // The pause doubles from 200 ms and stays at 3200 ms from the sixth attempt on.
    const milliseconds expected[] = {milliseconds(200),  milliseconds(400),  milliseconds(800),
                                     milliseconds(1600), milliseconds(3200), milliseconds(3200),
                                     milliseconds(3200), milliseconds(3200), milliseconds(3200)};
    // Attempt 2 is the first one with a pause before it, hence the offset of 2 into the table. The
    // nine table entries and the range 2 to 10 must change together.
    for (int attempt = 2; attempt <= 10; ++attempt) {
        EXPECT_EQ(removalRetryPause(attempt), expected[attempt - 2]) << attempt;
    }
}

TEST(PlaylistActionStepsTest, TheMoveNoticeHasALinePerSurprise)
{
    const QString changed = QLatin1String(kPlaylistChangedWhileSavingLine);
    const QString short18 = QStringLiteral("Saved on server: 18 of 20 songs");
    struct Case {
        PlaylistMoveResult result;
        QStringList lines;
    };
    // The leading flag alone decides the "changed" line, and a first number below the last one
    // decides the "18 of 20" line. Equal numbers, 0 of 0 included, add nothing. When both lines
    // apply, "changed" comes first.
    const Case cases[] = {
        {{false, 20, QStringLiteral("s"), 20}, {}},
        {{false, 0, QStringLiteral("s"), 0}, {}},
        {{false, 18, QStringLiteral("s"), 20}, {short18}},
        {{true, 20, QStringLiteral("s"), 20}, {changed}},
        {{true, 18, QStringLiteral("s"), 20}, {changed, short18}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playlistMoveNoticeLines(c.result), c.lines) << c.result.kept << c.result.deviceCopyKept;
    }
}

TEST(PlaylistActionStepsTest, SongIdBatchesKeepEveryIdInOrderWithinTheQueryBound)
{
    QStringList many;
    // Zero padding makes every id distinct and equally long: 39 characters, or 43 once the space
    // and the slash are encoded. With "&songIdToAdd=" that is 56 per id, 28000 in all, enough to
    // need several batches.
    for (int i = 0; i < 500; ++i) {
        // Encoded ids are longer than they look: "/" and spaces grow.
        many.append(QStringLiteral("8f1c2d3e-aaaa-bbbb-cccc-%1 /x").arg(i, 12, 10, QLatin1Char('0')));
    }
    const QList<QStringList> batches = songIdBatches(many, QStringLiteral("songIdToAdd"));
    // With a single batch the checks below would say nothing about splitting.
    ASSERT_GT(batches.size(), 1);
    QStringList joined;
    for (const QStringList& batch : batches) {
        ASSERT_FALSE(batch.isEmpty());
        qsizetype chars = 0;
        for (const QString& id : batch) {
            // The bound covers the parameter name and separators as well as the encoded id, so
            // measuring raw ids would undercount.
            chars += QStringLiteral("&songIdToAdd=").size() + QUrl::toPercentEncoding(id).size();
        }
        EXPECT_LE(chars, kMaxSongIdQueryChars);
        joined += batch;
    }
    // Comparing the joined batches with the input catches a lost, repeated or reordered id at
    // once.
    EXPECT_EQ(joined, many);
    EXPECT_TRUE(songIdBatches({}, QStringLiteral("songId")).isEmpty());
    // One id longer than the bound still travels, alone.
    const QString huge(kMaxSongIdQueryChars + 10, QLatin1Char('x'));
    // The oversized id can share a batch with neither neighbour, so "a" and "b" end up in batches
    // of their own.
    EXPECT_EQ(songIdBatches(QStringList{QStringLiteral("a"), huge, QStringLiteral("b")}, QStringLiteral("songId")).size(),
              3);
}

// Runs the commands against a real database with device-only wires, so each test can compare what
// a command reports with the rows it leaves behind.
class DevicePlaylistActionsTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        // Only these four songs get a row. X is left out so that tests can use it as an id without
        // a song.
        for (const char* id : {"A", "B", "C", "D"}) {
            addSong(QLatin1String(id));
        }
        PlaylistActionsInputs in = test::deviceOnlyPlaylistActions(db_.get());
        // Has to be set before the inputs are moved into the actions object.
        in.invalidatePlaylistSync = [this] { ++invalidations_; };
        actions_ = std::make_unique<PlaylistActions>(std::move(in));
    }
    void TearDown() override
    {
        // The actions were built on a raw pointer to the database, so they go before the base
        // class tears it down.
        actions_.reset();
        DaoTest::TearDown();
    }

    // Dereferences the lookup unchecked, so the playlist must exist. Each call reads afresh, which
    // gives commands the current row rather than one from before the last change.
    PlaylistsTableData row(const QString& id) { return *runTask(PlaylistDao(*db_).getPlaylist(id)); }
    QStringList entries(const QString& id) { return runTask(PlaylistDao(*db_).getPlaylistSongIds(id)); }

    std::unique_ptr<PlaylistActions> actions_;
    int invalidations_ = 0;
};

TEST_F(DevicePlaylistActionsTest, CreateTrimsTheNameKeepsRepeatsAndDropsUnknownSongs)
{
    // X disappears because it has no song row, while the second A stays: unlike adding, creating
    // does not remove repeats.
    const QString id = runTask(actions_->create(QStringLiteral("  Road trip "), ids("A X B A")));
    EXPECT_TRUE(id.startsWith(QLatin1String("local:")));
    EXPECT_EQ(row(id).name, QStringLiteral("Road trip"));
    EXPECT_TRUE(row(id).isLocal);
    EXPECT_EQ(entries(id), ids("A B A"));
    EXPECT_EQ(invalidations_, 0);

    for (const char* blank : {"", "   "}) {
        try {
            runTask(actions_->create(QLatin1String(blank)));
            ADD_FAILURE() << "accepted '" << blank << "'";
        } catch (const PlaylistArgumentException& e) {
            EXPECT_EQ(e.name(), QStringLiteral("name"));
            EXPECT_STREQ(e.what(), "Must not be empty");
            // The exception carries the name as it was passed in, not the trimmed one.
            EXPECT_EQ(e.value(), QLatin1String(blank));
        }
    }
    // Only the first playlist is there, so the refused names left no row.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists")), 1);
}

TEST_F(DevicePlaylistActionsTest, AddCountsWhatWasThereAndWhatHasNoSongRow)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), ids("A B")));
    const PlaylistAddResult result = runTask(actions_->addSongs(row(id), ids("B C C X")));
    // Of the four ids sent, one C goes in, B and the repeated C make up the 2 already there, and X
    // has no song row. The extra parentheses keep the macro from splitting the braces at their
    // commas.
    EXPECT_EQ(result, (PlaylistAddResult{1, 2, 1}));
    EXPECT_EQ(entries(id), ids("A B C"));
    EXPECT_EQ(row(id).songCount, 3);
}

TEST_F(DevicePlaylistActionsTest, RemovingTakesExactlyTheCountedOccurrence)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), ids("A B A C A")));
    // Arguments are the counted entries, then the zero-based occurrence. Of the As at 0, 2 and 4,
    // occurrence 1 is the one at index 2.
    runTask(actions_->removeSong(row(id), 3, 1, QStringLiteral("A")));
    EXPECT_EQ(entries(id), ids("A B C A"));
    // Counted 3, but there are 2 now: nothing goes.
    EXPECT_THROW(runTask(actions_->removeSong(row(id), 3, 0, QStringLiteral("A"))), PlaylistChangedException);
    EXPECT_EQ(entries(id), ids("A B C A"));
    // Gone already: no error, no change.
    runTask(actions_->removeSong(row(id), 1, 0, QStringLiteral("D")));
    EXPECT_EQ(entries(id), ids("A B C A"));
}

TEST_F(DevicePlaylistActionsTest, MoveChecksTheShownListAndRenameAndDeleteStayLocal)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), ids("A B C D")));
    // The target is the index the song has after the move: A taken from 0 ends up last, at 3.
    runTask(actions_->moveSong(row(id), ids("A B C D"), 0, 3));
    EXPECT_EQ(entries(id), ids("B C D A"));
    // The list passed here is the order from before the first move, so it no longer matches what
    // is stored.
    EXPECT_THROW(runTask(actions_->moveSong(row(id), ids("A B C D"), 1, 2)), PlaylistChangedException);
    EXPECT_EQ(entries(id), ids("B C D A"));
    // The list is wrong on purpose: with equal indexes it is not even compared, so nothing throws.
    runTask(actions_->moveSong(row(id), ids("X Y"), 1, 1)); // equal indexes: nothing at all

    runTask(actions_->rename(row(id), QStringLiteral(" Later ")));
    EXPECT_EQ(row(id).name, QStringLiteral("Later"));
    EXPECT_THROW(runTask(actions_->rename(row(id), QStringLiteral(" "))), PlaylistArgumentException);
    runTask(actions_->deletePlaylist(row(id)));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists")), 0);
    // Deleting the playlist must take its entries along, not just its own row.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlist_songs")), 0);
}

TEST_F(DevicePlaylistActionsTest, ServerCommandsWithoutAServerFailBeforeAnyChange)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), ids("A")));
    // A copy changed in memory only. No such row is stored, so the commands take the server road
    // purely from the row they are handed.
    PlaylistsTableData server = row(id);
    server.id = QStringLiteral("srv-1");
    server.isLocal = false;
    // The generic parameter accepts tasks of different result types. An empty return means the
    // command went through, and any other exception type escapes and fails the test.
    const auto unavailable = [](auto task) {
        try {
            test::runTask(std::move(task));
        } catch (const PlaylistActionStateException& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    const QString expected = QLatin1String(kPlaylistServerUnavailableMessage);
    // The last argument asks for a server playlist; without it the same call would create one on
    // the device.
    EXPECT_EQ(unavailable(actions_->create(QStringLiteral("x"), {}, true)), expected);
    EXPECT_EQ(unavailable(actions_->addSongs(server, ids("A"))), expected);
    EXPECT_EQ(unavailable(actions_->removeSong(server, 1, 0, QStringLiteral("A"))), expected);
    EXPECT_EQ(unavailable(actions_->rename(server, QStringLiteral("y"))), expected);
    EXPECT_EQ(unavailable(actions_->deletePlaylist(server)), expected);
    EXPECT_EQ(unavailable(actions_->moveToServer(id)), expected);
    // Not a shared failure: a second move tries again.
    EXPECT_EQ(unavailable(actions_->moveToServer(id)), expected);
    EXPECT_EQ(entries(id), ids("A"));
}

} // namespace
} // namespace tarlo
