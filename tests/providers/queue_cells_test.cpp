// The queue's relink of outside copies as the graph wires it, over a real
// database file and a handler that records what it was told.

#include "database/daos/library_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_notifier.h"
#include "fake_playback_handler.h"
#include "graph_test_support.h"
#include "providers/app_graph.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "providers/library_sync_cells.h"
#include "providers/queue_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// What the database and the caches looked like each time the player was
// handed moved ids.
class RecordingHandler : public test::FakePlaybackHandler {
public:
    // A snapshot taken inside one hand-over. The test compares it with the values before and after
    // the relink to prove the order of the steps.
    struct HandOver {
        QHash<QString, QString> moved;
        // The old ids among the moved ones that still have a row in songs. It is empty for an
        // alias whose old id has no row, such as 'gone'.
        QStringList oldRowsLeft;
        qint64 generation = 0;
        qint64 revision = 0;
    };

    // The two counters are read before the first suspension, so they show the state at the moment
    // of the call. The rows come from the database afterwards, inside the same task; a relink that
    // did not wait for the task could have removed them by then.
    QCoro::Task<void> applySongIdentityAliases(QHash<QString, QString> moved) override
    {
        HandOver seen;
        seen.generation = graph->queue().songIdentityGeneration().value();
        seen.revision = graph->librarySync().engine().songIdentityRevision();
        // A separate copy of the keys, because the query runs later and must not depend on the
        // map, which is moved into the snapshot below.
        const QStringList ids = moved.keys();
        // Named: g++ 12 destroys temporaries of a co_await expression twice.
        auto select = [ids](Connection& c) {
            QStringList left;
            for (const QString& id : ids) {
                Statement row = c.prepare(QStringLiteral("SELECT id FROM songs WHERE id = ?"));
                row.bindText(1, id);
                if (row.step() == StepResult::Row) {
                    left.append(row.columnText(0));
                }
            }
            return left;
        };
        QCoro::Task<QStringList> read = graph->database().read(std::move(select));
        seen.oldRowsLeft = co_await std::move(read);
        // Moved last, once the keys have been taken and the query is done.
        seen.moved = std::move(moved);
        handOvers.append(std::move(seen));
    }

    // Not owned. It is set before the handler is attached, since a hand-over reads the graph at
    // once.
    AppGraph* graph = nullptr;
    QList<HandOver> handOvers;
};

class QueueRelinkTest : public ::testing::Test {
protected:
    // The order matters: the server configuration is loaded first, then the handler learns its
    // graph, and only then is it attached and able to receive moved ids.
    void SetUp() override
    {
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        handler_->graph = graph_.get();
        runTask(graph_->audioHandlerState().attach(handler_));
    }
    void TearDown() override { runTask(graph_->dispose()); }

    void exec(const QString& sql) { runTask(graph_->database().execute(sql)); }
    // Sorted by id, so the result can be compared with a fixed list.
    QStringList songIds()
    {
        return runTask(graph_->database().read([](Connection& c) {
            QStringList values;
            Statement select = c.prepare(QStringLiteral("SELECT id FROM songs ORDER BY id"));
            while (select.step() == StepResult::Row) {
                values.append(select.columnText(0));
            }
            return values;
        }));
    }
    // Counts changes of song identity on the queue's side; revision() below is the sync engine's
    // own counter. Each move is expected to raise both.
    qint64 generation() { return graph_->queue().songIdentityGeneration().value(); }
    qint64 revision() { return graph_->librarySync().engine().songIdentityRevision(); }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
};

// The player hears of every move, stored aliases of the ids included, while
// the database still holds the old reference, and after the caches keyed by
// song id have been told; the queue then names the library song.
TEST_F(QueueRelinkTest, ThePlayerIsToldOfEachMoveBeforeTheDatabaseMakesIt)
{
    // ext-1 is an outside copy of lib1: same title and artist, another album name, and 200 against
    // 201 seconds, so the match has to accept these small differences. lib2 has another title and
    // serves only as the target of the stored alias.
    exec(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration, is_external, is_provisional) "
                        "VALUES ('ext-1', 'Song', 'Artist', 'Song - Single', 200, 1, 1), "
                        "('lib1', 'Song', 'Artist', 'Album', 201, 0, 0), ('lib2', 'Moved', 'Artist', 'Album', 180, 0, 0)"));
    // 'gone' exists only as the old side of an alias and has no song row, so this case has nothing
    // to move in the songs table.
    exec(QStringLiteral("INSERT INTO entity_identity_aliases (entity_type, old_id, new_id, match_reason, matched_at) "
                        "VALUES ('song', 'gone', 'lib2', 'exactMetadata', 10)"));
    LibraryDao library(graph_->database());
    // The songs were inserted with plain SQL, so their search text and index are brought up to
    // date here, before any relink looks for a match.
    runTask(library.refreshSongSearchText());
    runTask(library.refreshSongSearchIndex());
    QueueCells& queue = graph_->queue();

    const qint64 generationBefore = generation();
    const qint64 revisionBefore = revision();
    // The answer lists only moves found by this call. The handler is told of gone → lib2 all the
    // same, because the player may still hold the old id.
    EXPECT_TRUE(runTask(queue.relinkExternalCopies({QStringLiteral("gone")})).isEmpty())
        << "an alias stored before is no part of the answer";
    ASSERT_EQ(handler_->handOvers.size(), 1);
    EXPECT_EQ(handler_->handOvers[0].moved, (QHash<QString, QString>{{QStringLiteral("gone"), QStringLiteral("lib2")}}));
    // Already one higher inside the hand-over, which shows that the counters are raised before the
    // player is told and not after.
    EXPECT_EQ(handler_->handOvers[0].generation, generationBefore + 1);
    EXPECT_EQ(handler_->handOvers[0].revision, revisionBefore + 1);

    const QHash<QString, QString> expected{{QStringLiteral("ext-1"), QStringLiteral("lib1")}};
    EXPECT_EQ(runTask(queue.relinkExternalCopies({QStringLiteral("ext-1")})), expected);
    ASSERT_EQ(handler_->handOvers.size(), 2) << "told once per move";
    const RecordingHandler::HandOver& copy = handler_->handOvers[1];
    EXPECT_EQ(copy.moved, expected);
    EXPECT_EQ(copy.oldRowsLeft, QStringList{QStringLiteral("ext-1")}) << "before the database moved it";
    EXPECT_EQ(copy.generation, generationBefore + 2) << "match caches of the old id go first";
    EXPECT_EQ(copy.revision, revisionBefore + 2);
    // The ext-1 row is gone after the call, although the handler still saw it: the database change
    // came second.
    EXPECT_EQ(songIds(), (QStringList{QStringLiteral("lib1"), QStringLiteral("lib2")}));
    EXPECT_EQ(generation(), generationBefore + 2) << "raised once per move, not again after it";
}

} // namespace
} // namespace tarlo
