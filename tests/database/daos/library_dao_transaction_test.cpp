/*
 * Checks how LibraryDao behaves when it is built on a caller's transaction or with an operation
 * scope. In the first test several steps run in one transaction: a step that fails and is caught
 * leaves the others to commit, while an exception leaving the body undoes everything. In the
 * second an interceptor records the operations that reach the database and the scope each one
 * carries.
 */
#include "database/daos/library_dao_fixture.h"

#include "common/subsonic_exception.h"

namespace tarlo {
namespace {

using test::runTask;

// Notes the kind and scope of each operation, then passes it on unchanged.
class ScopeRecorder final : public DatabaseInterceptor {
public:
    void intercept(const OperationInfo& operation, Connection& connection, const Next& next) override
    {
        {
            // The inner block ends the lock before next() runs, so the lock isn't held for the
            // length of a database operation.
            std::lock_guard lock(mutex);
            seen.push_back({operation.kind, operation.scope.get()});
        }
        next(connection);
    }
    std::mutex mutex;
    // The scope pointers serve to compare identity and own nothing; the test keeps the scope
    // alive.
    std::vector<std::pair<OperationKind, const OperationScope*>> seen;
};

class LibraryDaoTransactionTest : public test::LibraryDaoTest {};

TEST_F(LibraryDaoTransactionTest, StepsJoinTheCallersTransactionAndAFailedStepLeavesTheOthers)
{
    seedAlbum(QStringLiteral("al"));
    // A coroutine lambda reads its captures from the closure object, so the closure has to outlive
    // the task. Naming it, instead of passing a temporary, keeps it alive until runTask returns.
    auto body = [this](DatabaseTransaction& tx) -> QCoro::Task<void> {
        LibraryDao inTransaction(*db_, tx);
        QList<SongsTableCompanion> kept{songChange(QStringLiteral("kept"))};
        co_await inTransaction.upsertSongCompanions(kept);
        SongsTableCompanion external = songChange(QStringLiteral("ext-x"));
        external.albumId = std::optional<QString>(QStringLiteral("al"));
        // Catching the error inside the body is what lets the transaction go on to commit. The
        // album must stay unhydrated, so the refused replacement left no half-done mark.
        try {
            QMap<QString, QList<SongsTableCompanion>> detail;
            detail.insert(QStringLiteral("al"), QList<SongsTableCompanion>{external});
            co_await inTransaction.replaceAlbumSongs(detail, std::nullopt, std::nullopt);
            ADD_FAILURE() << "no error";
        } catch (const SubsonicIncompleteResponseException&) {
        }
        // The write is visible inside the transaction before it commits.
        const QString id = QStringLiteral("kept");
        const auto inside = co_await inTransaction.getSongById(id);
        EXPECT_TRUE(inside);
    };
    runTask(db_->transaction(body));
    EXPECT_TRUE(song(QStringLiteral("kept")));
    EXPECT_FALSE(album(QStringLiteral("al"))->songsHydrated);

    auto failing = [this](DatabaseTransaction& tx) -> QCoro::Task<void> {
        LibraryDao inTransaction(*db_, tx);
        QList<SongsTableCompanion> changes{songChange(QStringLiteral("rolled-back"))};
        // This write has succeeded when the body throws, so the missing song afterwards proves the
        // rollback.
        co_await inTransaction.upsertSongCompanions(changes);
        throw std::runtime_error("caller gives up");
    };
    EXPECT_THROW(runTask(db_->transaction(failing)), std::runtime_error);
    EXPECT_FALSE(song(QStringLiteral("rolled-back")));
}

TEST_F(LibraryDaoTransactionTest, EveryOperationCarriesTheScopeItWasMadeWith)
{
    auto recorder = std::make_shared<ScopeRecorder>();
    // Added after the fixture's setup, so only the two calls below are recorded, one write and one
    // read.
    db_->addInterceptor(recorder);
    auto scope = std::make_shared<OperationScope>();
    LibraryDao scoped(*db_, scope);
    runTask(scoped.upsertAlbumCompanions({albumChange(QStringLiteral("a"))}));
    runTask(scoped.getAlbumById(QStringLiteral("a")));
    ASSERT_EQ(recorder->seen.size(), 2u);
    EXPECT_EQ(recorder->seen[0], std::pair(OperationKind::Write, static_cast<const OperationScope*>(scope.get())));
    EXPECT_EQ(recorder->seen[1], std::pair(OperationKind::Read, static_cast<const OperationScope*>(scope.get())));
}

} // namespace
} // namespace tarlo
