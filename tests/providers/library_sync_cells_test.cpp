// The library sync cells in the graph over a real database file.

#include "features/library/data/annotation_sync_dispatcher.h"
#include "features/library/presentation/library_sync_controller.h"
#include "features/library/presentation/required_library_rebuild_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "graph_test_support.h"
#include "providers/library_sync_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

class NameLedger : public StateContainerObserver {
public:
    void didAddCell(const QString& name) override { added << name; }
    void didDisposeCell(const QString& name) override { disposed << name; }
    QStringList added;
    QStringList disposed;
};

class LibrarySyncCellsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_),
                                            std::vector<StateContainerObserver*>{&ledger_});
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    }
    void TearDown() override
    {
        if (graph_) {
            runTask(graph_->dispose());
        }
    }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    NameLedger ledger_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(LibrarySyncCellsTest, SignOutStopsTheControllerAndExitDisposesEverySyncCell)
{
    LibrarySyncController& controller = graph_->librarySync().controller();
    AnnotationSyncDispatcher& dispatcher = graph_->librarySync().annotationDispatcher();
    EXPECT_FALSE(controller.isStopped());
    EXPECT_EQ(&graph_->librarySync().controller(), &controller) << "one controller for the graph";

    runTask(graph_->signOutService().signOut(false));
    EXPECT_TRUE(controller.isStopped()) << "the sign-out's library sync step reached the controller";

    runTask(graph_->dispose());
    for (const QString& name : {QStringLiteral("librarySyncEngineProvider"), QStringLiteral("librarySyncControllerProvider"),
                                QStringLiteral("annotationSyncDispatcherProvider")}) {
        EXPECT_TRUE(ledger_.added.contains(name)) << name.toStdString();
        EXPECT_TRUE(ledger_.disposed.contains(name)) << name.toStdString();
    }
    EXPECT_FALSE(dispatcher.retryScheduled());
    EXPECT_TRUE(graph_->liveCells().isEmpty());
}

TEST_F(LibrarySyncCellsTest, RebuildMembersAreSharedPerReasonAndGoWhenNothingHoldsThem)
{
    const QString name = QStringLiteral("requiredLibraryRebuildControllerProvider");
    std::shared_ptr<RequiredLibraryRebuildCell> first =
        graph_->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin);
    EXPECT_EQ(graph_->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin), first);
    std::shared_ptr<RequiredLibraryRebuildCell> other =
        graph_->librarySync().rebuild(RequiredLibraryRebuildReason::playbackRecovery);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->controller().reason(), RequiredLibraryRebuildReason::initialLogin);
    EXPECT_EQ(ledger_.added.count(name), 2);

    // Without a server the runs end at once; nothing keeps the members then.
    ASSERT_TRUE(waitUntil([&] { return !first->controller().isKeptAlive() && !other->controller().isKeptAlive(); }));
    first.reset();
    other.reset();
    EXPECT_EQ(ledger_.disposed.count(name), 2);
}

} // namespace
} // namespace tarlo
