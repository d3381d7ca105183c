/*
 * Checks the rules for match flows, ordered song lists whose song at position 0 is the master, by
 * calling free functions on a test database and reading the rows back. One test covers the text
 * helpers without a database. The others build flows through flowWith, apply one edit at a time
 * and compare the result through order, which also checks that positions run from 0 without gaps.
 * A song may head one flow at a time, so the outcome of many steps depends on which flows the same
 * test created earlier. Refused edits surface as MatchFlowException, and failureOf turns that into
 * a value to compare.
 */
#include "queue_tables_fixture.h"

#include "database/rules/match_flows_rules.h"
#include "database/tables/database_tables.h"

#include <QUuid>

namespace tarlo {
namespace {

using test::QueueTablesTest;

TEST(MatchFlowRules, DisplayNamesAndFailureWords)
{
    // Each pair is the typed name and the name expected back. Outer white space is cut, so "
    // Evening  " becomes "Evening", and a name with nothing left, such as "\t\n", falls back to
    // "New Flow".
    const std::pair<const char*, const char*> names[] = {
        {"Evening", "Evening"}, {"  Evening  ", "Evening"}, {"   ", "New Flow"}, {"", "New Flow"}, {"\t\n", "New Flow"}};
    for (const auto& [given, stored] : names) {
        EXPECT_EQ(matchFlowDisplayName(QLatin1String(given)), QLatin1String(stored)) << given;
    }
    EXPECT_EQ(matchFlowFailureWord(MatchFlowFailure::masterInAnotherFlow), QStringLiteral("masterInAnotherFlow"));
    EXPECT_EQ(matchFlowFailureWord(MatchFlowFailure::songAlreadyInFlow), QStringLiteral("songAlreadyInFlow"));
    EXPECT_EQ(matchFlowFailureWord(MatchFlowFailure::flowMissing), QStringLiteral("flowMissing"));
}

// Adds flow helpers to the queue tables fixture. db_ and writer_ come from the base class, and the
// functions under test receive the database as their first argument.
class MatchFlowTest : public QueueTablesTest {
protected:
    // Returns the flow's song ids by position. Each call also compares every stored position with
    // a counter starting at 0, so rows at 0, 2, 3 report a failure at the second row. It therefore
    // suits only flows expected to be without gaps.
    QStringList order(const QString& flowId)
    {
        Statement select = db_->prepare(
            QStringLiteral("SELECT song_id, sort_order FROM match_flow_songs WHERE flow_id = ? ORDER BY sort_order"));
        select.bindText(1, flowId);
        QStringList ids;
        qint64 expected = 0;
        while (select.step() == StepResult::Row) {
            EXPECT_EQ(select.columnInt64(1), expected++) << "positions have a gap";
            ids.append(select.columnText(0));
        }
        return ids;
    }

    // Songs are appended in list order, so the first one becomes the master. If that song already
    // heads another flow, addSongToMatchFlow throws out of this helper, so tests must pick first
    // songs that are still free.
    QString flowWith(const QStringList& songs, qint64 now = 100)
    {
        const QString id = createMatchFlow(*db_, at(now));
        for (const QString& song : songs) {
            addSongToMatchFlow(*db_, id, song, at(now));
        }
        return id;
    }

    // Runs an edit that must be refused and hands back the reason. Exceptions of other types pass
    // through.
    static MatchFlowFailure failureOf(const std::function<void()>& edit)
    {
        try {
            edit();
        } catch (const MatchFlowException& e) {
            return e.failure();
        }
        // The return value below merely satisfies the signature. Without this recorded failure, a
        // test expecting flowMissing would pass even though the edit had gone through.
        ADD_FAILURE() << "the edit was accepted";
        return MatchFlowFailure::flowMissing;
    }

    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
};

TEST_F(MatchFlowTest, NewFlowsAndRenames)
{
    const QString id = createMatchFlow(*db_, at(1700000000));
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    const MatchFlowsTableData created = readOne(unattachedTables().matchFlowsTable(), QStringLiteral("id = '%1'").arg(id)).value();
    // A new flow starts enabled, under the default name, with the same time as creation and update
    // time.
    EXPECT_EQ(created, (MatchFlowsTableData{id, QStringLiteral("New Flow"), true, at(1700000000), at(1700000000)}));

    ASSERT_TRUE(renameMatchFlow(*db_, id, QStringLiteral("  Road trip "), at(1700000005)));
    // Switching a flow on or off counts as a change too: updatedAt ends at 1700000006, not at the
    // rename's 1700000005.
    ASSERT_TRUE(setMatchFlowEnabled(*db_, id, false, at(1700000006)));
    const MatchFlowsTableData renamed = readOne(unattachedTables().matchFlowsTable(), QStringLiteral("id = '%1'").arg(id)).value();
    EXPECT_EQ(renamed.name, QStringLiteral("Road trip"));
    EXPECT_FALSE(renamed.enabled);
    EXPECT_EQ(renamed.updatedAt, at(1700000006));
    // Renaming to a blank name succeeds and stores the default name instead of being refused.
    ASSERT_TRUE(renameMatchFlow(*db_, id, QStringLiteral("   "), at(1700000007)));
    EXPECT_EQ(readOne(unattachedTables().matchFlowsTable(), QStringLiteral("id = '%1'").arg(id))->name, QStringLiteral("New Flow"));
    // An unknown flow is reported through the return value here, whereas adding a song to one
    // throws.
    EXPECT_FALSE(renameMatchFlow(*db_, QStringLiteral("nope"), QStringLiteral("x"), at(1)));
}

TEST_F(MatchFlowTest, AddingKeepsPositionsAndRefusesBadEdits)
{
    const QString flow = flowWith(abc);
    EXPECT_EQ(order(flow), abc);
    // "b" already sits at position 1 of this flow, and a song can appear once per flow.
    EXPECT_EQ(failureOf([&] { addSongToMatchFlow(*db_, flow, QStringLiteral("b"), at(1)); }),
              MatchFlowFailure::songAlreadyInFlow);
    EXPECT_EQ(failureOf([&] { addSongToMatchFlow(*db_, QStringLiteral("nope"), QStringLiteral("x"), at(1)); }),
              MatchFlowFailure::flowMissing);
    // "a" already heads a flow: it may follow in another, but not head it.
    const QString other = flowWith({QStringLiteral("c")});
    addSongToMatchFlow(*db_, other, QStringLiteral("a"), at(1));
    // The first song added to an empty flow would become its master, which is why "a" is refused
    // here although the flow above accepted it at position 1.
    const QString empty = createMatchFlow(*db_, at(1));
    EXPECT_EQ(failureOf([&] { addSongToMatchFlow(*db_, empty, QStringLiteral("a"), at(1)); }),
              MatchFlowFailure::masterInAnotherFlow);
    EXPECT_TRUE(order(empty).isEmpty());

    // The database keeps the same rules on plain inserts.
    TableWriter& writer = *writer_;
    // The three inserts bypass the rule functions, so the refusal arrives as SqliteException. This
    // first one would make "a" the master of a second flow.
    EXPECT_THROW(writer.insert(unattachedTables().matchFlowSongsTable(), MatchFlowSongsTableCompanion::insert(empty, QStringLiteral("a"),
                                                                                           0, at(1))),
                 SqliteException);
    // Position 7 is free in this flow, so what clashes is the song, which the flow already holds.
    EXPECT_THROW(writer.insert(unattachedTables().matchFlowSongsTable(), MatchFlowSongsTableCompanion::insert(flow, QStringLiteral("a"),
                                                                                           7, at(1))),
                 SqliteException);
    // This row names a flow that does not exist.
    EXPECT_THROW(writer.insert(unattachedTables().matchFlowSongsTable(), MatchFlowSongsTableCompanion::insert(
                                                          QStringLiteral("nope"), QStringLiteral("z"), 0, at(1))),
                 SqliteException);
}

TEST_F(MatchFlowTest, RemovingAndMovingRenumberFromZero)
{
    const QString flow = flowWith(abc);
    // Removing the master promotes "b" from 1 to 0 and "c" from 2 to 1. That is allowed because
    // "b" heads no other flow yet.
    removeSongFromMatchFlow(*db_, flow, QStringLiteral("a"), at(200));
    EXPECT_EQ(order(flow), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    // The flow was created at 100, so 200 shows that removing a song also stamps the flow row.
    EXPECT_EQ(readOne(unattachedTables().matchFlowsTable(), QStringLiteral("id = '%1'").arg(flow))->updatedAt, at(200));

    const QString second = flowWith({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    moveSongInMatchFlow(*db_, second, QStringLiteral("z"), 0, at(300));
    EXPECT_EQ(order(second), (QStringList{QStringLiteral("z"), QStringLiteral("x"), QStringLiteral("y")}));
    // A target past the end is clamped to the last position: "z" goes from 0 to 2, and "x" becomes
    // master again.
    moveSongInMatchFlow(*db_, second, QStringLiteral("z"), 99, at(300));
    EXPECT_EQ(order(second), (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));

    // The song that would become master heads another flow: nothing changes.
    const QString third = flowWith({QStringLiteral("m"), QStringLiteral("b")});
    // "b" has headed the first flow since its "a" was removed above. Removing "m" or moving "b" to
    // the front would both make it a second master, so both are refused and the order is read
    // again after each.
    EXPECT_EQ(failureOf([&] { removeSongFromMatchFlow(*db_, third, QStringLiteral("m"), at(400)); }),
              MatchFlowFailure::masterInAnotherFlow);
    EXPECT_EQ(order(third), (QStringList{QStringLiteral("m"), QStringLiteral("b")}));
    EXPECT_EQ(failureOf([&] { moveSongInMatchFlow(*db_, third, QStringLiteral("b"), 0, at(400)); }),
              MatchFlowFailure::masterInAnotherFlow);
    EXPECT_EQ(order(third), (QStringList{QStringLiteral("m"), QStringLiteral("b")}));

    removeSongFromMatchFlow(*db_, flow, QStringLiteral("b"), at(500));
    removeSongFromMatchFlow(*db_, flow, QStringLiteral("c"), at(500));
    EXPECT_TRUE(order(flow).isEmpty());
    // A flow that has lost its last song keeps its own row.
    EXPECT_TRUE(readOne(unattachedTables().matchFlowsTable(), QStringLiteral("id = '%1'").arg(flow)));
}

TEST_F(MatchFlowTest, ListingShowsFlowsNewestFirstWithResolvedAndUnresolvedSongs)
{
    // Only "a" gets a row in the songs table. "ghost" exists just as an id inside the flow.
    addSong(QStringLiteral("a"), QStringLiteral("Song A"));
    const QString older = flowWith({QStringLiteral("a"), QStringLiteral("ghost")}, 100);
    const QString newer = createMatchFlow(*db_, at(200));
    const QList<MatchFlowWithSongs> flows = listMatchFlows(*db_);
    ASSERT_EQ(flows.size(), 2);
    EXPECT_EQ(flows[0].flow.id, newer);
    EXPECT_TRUE(flows[0].songs.isEmpty());
    EXPECT_EQ(flows[1].flow.id, older);
    ASSERT_EQ(flows[1].songs.size(), 2);
    EXPECT_EQ(flows[1].songs[0].entry, (MatchFlowSongsTableData{older, QStringLiteral("a"), 0, at(100)}));
    ASSERT_TRUE(flows[1].songs[0].song);
    EXPECT_EQ(flows[1].songs[0].song->title, QStringLiteral("Song A"));
    EXPECT_EQ(flows[1].songs[1].entry.songId, QStringLiteral("ghost"));
    // A song id without a library row still appears in the listing, with its entry filled in and
    // an empty song.
    EXPECT_FALSE(flows[1].songs[1].song);

    // Deleting the flow takes its song entries along, while the song itself stays in the library.
    ASSERT_TRUE(deleteMatchFlow(*db_, older));
    EXPECT_EQ(count(QStringLiteral("match_flow_songs")), 0);
    EXPECT_EQ(count(QStringLiteral("songs WHERE id = 'a'")), 1);
}

TEST_F(MatchFlowTest, ExpansionReplacesMastersOfEnabledFlows)
{
    flowWith({QStringLiteral("m"), QStringLiteral("f1"), QStringLiteral("f2")});
    const QString disabled = flowWith({QStringLiteral("d"), QStringLiteral("g")});
    setMatchFlowEnabled(*db_, disabled, false, at(1));
    // The last id carries spaces. Expansion trims it and matches it to the flow of "m", while the
    // two cases without expansion return the queue exactly as given.
    const QStringList queue{QStringLiteral("x"), QStringLiteral("m"), QStringLiteral("d"), QStringLiteral(" m ")};

    struct Case {
        const char* label;
        int start;
        bool enabled;
        bool expand;
        MatchFlowExpansion expected;
    };
    // Both copies of "m" grow into m, f1, f2. "d" stays alone because its flow is disabled.
    const QStringList expandedIds{QStringLiteral("x"),  QStringLiteral("m"),  QStringLiteral("f1"),
                                  QStringLiteral("f2"), QStringLiteral("d"),  QStringLiteral("m"),
                                  QStringLiteral("f1"), QStringLiteral("f2")};
    // The start index must follow its song into the longer list. Start 2 is "d", which lands at 4
    // behind x, m, f1, f2, and start 3 is the second "m", which lands at 5.
    const Case cases[] = {
        {"start before the master", 0, true, true, {expandedIds, 0}},
        {"start on the master", 1, true, true, {expandedIds, 1}},
        {"start after a block", 2, true, true, {expandedIds, 4}},
        {"start on the second copy", 3, true, true, {expandedIds, 5}},
        {"setting off", 1, false, true, {queue, 1}},
        {"no expansion asked", 1, true, false, {queue, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(expandMatchFlows(*db_, queue, c.start, c.enabled, c.expand), c.expected);
    }
    EXPECT_EQ(expandMatchFlows(*db_, {}, 0, true), (MatchFlowExpansion{{}, 0}));
    // "f1" belongs to an enabled flow but does not head it, so it is not expanded.
    EXPECT_EQ(expandMatchFlows(*db_, {QStringLiteral("f1")}, 0, true), (MatchFlowExpansion{{QStringLiteral("f1")}, 0}));
}

TEST_F(MatchFlowTest, RemappedSongsFollowWhereNoKeyCollides)
{
    const QString plain = flowWith({QStringLiteral("old"), QStringLiteral("b")});
    // This flow already holds "new", so its "old" row cannot be renamed without listing the song
    // twice. It is dropped, and position 1 stays empty.
    const QString holdsNew = flowWith({QStringLiteral("c"), QStringLiteral("old"), QStringLiteral("new"),
                                       QStringLiteral("d")});
    remapMatchFlowSong(*db_, QStringLiteral("old"), QStringLiteral("new"));
    EXPECT_EQ(order(plain), (QStringList{QStringLiteral("new"), QStringLiteral("b")}));
    // The row that could not move is gone; the others keep their positions.
    Statement select = db_->prepare(QStringLiteral(
        "SELECT group_concat(song_id || ':' || sort_order, ',') FROM (SELECT * FROM match_flow_songs WHERE flow_id = ? "
        "ORDER BY sort_order)"));
    select.bindText(1, holdsNew);
    // The rows are joined into one text because order would report the gap between 0 and 2 as a
    // failure.
    ASSERT_EQ(select.step(), StepResult::Row);
    EXPECT_EQ(select.columnText(0), QStringLiteral("c:0,new:2,d:3"));

    // "new" now heads a flow, so the master row of "old2" cannot follow it.
    const QString masterFlow = flowWith({QStringLiteral("old2"), QStringLiteral("e")});
    remapMatchFlowSong(*db_, QStringLiteral("old2"), QStringLiteral("new"));
    // The master row was dropped and nothing moved up, so this flow has no song at position 0.
    EXPECT_EQ(count(QStringLiteral("match_flow_songs WHERE flow_id = '%1' AND sort_order = 0").arg(masterFlow)), 0);
    EXPECT_EQ(count(QStringLiteral("match_flow_songs WHERE song_id = 'old2'")), 0);
}

} // namespace
} // namespace tarlo
