/*
 * Runs the rules for the log of local edits directly against a test database. A row stands for one
 * combination of entity type, entity id and operation, and recording the same combination again
 * replaces it under a higher id. Playlist queries compare row ids with a watermark taken earlier,
 * while star and rating protection compares creation times with a cut-off. The remaining tests
 * cover moving rows to a new entity id and the checks made before an insert.
 */
#include "database/sync_tables_fixture.h"

#include "database/rules/library_sync_local_mutations_rules.h"
#include "database/tables/database_tables.h"

namespace tarlo {
namespace {

using test::SyncTablesTest;

class LocalMutationsTest : public SyncTablesTest {
protected:
    qint64 record(const char* type, const char* id, const char* operation, qint64 seconds)
    {
        return recordLocalMutation(*db_, QString::fromLatin1(type), QString::fromLatin1(id),
                                   QString::fromLatin1(operation), at(seconds));
    }
};

TEST_F(LocalMutationsTest, EachCombinationKeepsItsLatestRow)
{
    const qint64 first = record("song", "s1", "star", 1000);
    // Both calls use second 1000, so the time cannot tell the rows apart; only the greater id
    // shows which one was kept.
    const qint64 second = record("song", "s1", "star", 1000); // unstar records "star" as well
    record("song", "s1", "rating", 1001);
    EXPECT_GT(second, first);
    EXPECT_EQ(count(QStringLiteral("library_sync_local_mutations WHERE entity_id = 's1' AND operation = 'star'")), 1);
    const auto row = readOne(unattachedTables().librarySyncLocalMutationsTable(), QStringLiteral("operation = 'star'")).value();
    EXPECT_EQ(row.id, second);
    EXPECT_EQ(row.createdAt, at(1000));
    // Three calls leave two rows, because star and rating of the same song are separate
    // combinations.
    EXPECT_EQ(count(QStringLiteral("library_sync_local_mutations")), 2);
}

TEST_F(LocalMutationsTest, PlaylistWatermark)
{
    // An empty table gives 0, and 0 as the lower bound later selects every playlist row.
    EXPECT_EQ(localMutationWatermark(*db_), 0);
    EXPECT_EQ(playlistsWrittenAfter(*db_, 0), (QSet<QString>{}));
    const qint64 mark = localMutationWatermark(*db_);
    record("playlist", "p1", "upsert", 1000);
    record("song", "s1", "star", 1000);
    EXPECT_EQ(playlistsWrittenAfter(*db_, mark), (QSet<QString>{QStringLiteral("p1")}));

    // p1 lies at or below this mark, so the next query must return p2 alone.
    const qint64 later = localMutationWatermark(*db_);
    record("playlist", "p2", "upsert", 1001);
    EXPECT_EQ(playlistsWrittenAfter(*db_, later), (QSet<QString>{QStringLiteral("p2")}));
    EXPECT_EQ(deletePlaylistMutations(*db_, {QStringLiteral("p1"), QStringLiteral("p2")}), 2);

    // Numbers are never reused, also after every row is gone.
    const qint64 highest = localMutationWatermark(*db_);
    // A mark taken before the clear has to stay usable. If ids started again at 1, the write of p3
    // could fall below it and playlistsWrittenAfter would miss it.
    clearLocalMutations(*db_);
    EXPECT_EQ(count(QStringLiteral("library_sync_local_mutations")), 0);
    EXPECT_GT(record("playlist", "p3", "upsert", 1002), highest);
}

TEST_F(LocalMutationsTest, StarAndRatingProtection)
{
    // The cut-off used below is 1000 and it is inclusive: 999 is dropped, 1000 is kept.
    record("song", "before", "star", 999);
    record("song", "same-second", "star", 1000);
    record("album", "al", "star", 1500);
    record("artist", "ar", "rating", 1500);
    record("playlist", "p", "upsert", 1500);
    record("song", "up", "upsert", 1500);

    const auto stars = protectedEntityIds(*db_, QStringLiteral("star"), at(1000));
    EXPECT_EQ(stars.value(QStringLiteral("song")), (QSet<QString>{QStringLiteral("same-second")}));
    EXPECT_EQ(stars.value(QStringLiteral("album")), (QSet<QString>{QStringLiteral("al")}));
    EXPECT_FALSE(stars.contains(QStringLiteral("playlist")));
    EXPECT_FALSE(stars.contains(QStringLiteral("artist")));
    EXPECT_EQ(protectedEntityKeys(*db_, QStringLiteral("rating"), at(1000)),
              (QSet<QString>{QStringLiteral("artist:ar")}));
    // Without a cut-off nothing is protected, rather than everything.
    EXPECT_TRUE(protectedEntityIds(*db_, QStringLiteral("star"), std::nullopt).isEmpty());
    EXPECT_EQ(playlistsWrittenAfter(*db_, 0), (QSet<QString>{QStringLiteral("p")})) << "star rows never count";
}

TEST_F(LocalMutationsTest, RemappedIdsFollowTheEntity)
{
    record("song", "old", "star", 1000);
    record("song", "old", "rating", 1000);
    record("playlist", "old", "upsert", 1000);
    EXPECT_EQ(remapMutationEntity(*db_, QStringLiteral("song"), QStringLiteral("old"), QStringLiteral("new")), 2);
    // A playlist row with the id "old" does exist, but playlist rows are left alone, hence 0.
    EXPECT_EQ(remapMutationEntity(*db_, QStringLiteral("playlist"), QStringLiteral("old"), QStringLiteral("new")), 0);
    EXPECT_EQ(count(QStringLiteral("library_sync_local_mutations WHERE entity_id = 'new'")), 2);
}

TEST_F(LocalMutationsTest, InsertFormRequiresEveryColumnButTheId)
{
    QStringList fields;
    // With no column set, the id is the one omission that is accepted on insert. The order of the
    // failures is compared too.
    for (const auto& failure : unattachedTables().librarySyncLocalMutationsTable().validateIntegrity({}, true)) {
        fields.append(failure.field);
    }
    EXPECT_EQ(fields, (QStringList{QStringLiteral("entityType"), QStringLiteral("entityId"),
                                   QStringLiteral("operation"), QStringLiteral("createdAt")}));
}

} // namespace
} // namespace tarlo
