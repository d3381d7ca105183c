// The sync page's model over the graph's real settings row and sync
// controller.

#include "database/daos/library_sync_dao.h"
#include "app/wiring/settings_screens.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/presentation/sync_settings_texts.h"
#include "features/settings/presentation/sync_settings_view_model.h"
#include "providers/app_graph.h"
#include "../../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Drives the sync settings page model against a real application graph and its database, then
// checks both what the page shows and what the rows hold. Each test opens a page with hooks that
// stand in for the dialogs, acts on it, and waits for the stored change to come back through the
// graph before asserting. The base fixture waits for the settings model before a test body starts,
// and tears down in a fixed order: page, queued settings writes, graph. A derived fixture adds a
// saved server whose sync state holds a repair candidate, for the confirmation and fallback cases.
struct SyncSettingsFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        // The page was built from the graph's own parts, so it goes first. Queued settings writes
        // are then awaited while the database is still open, and the graph is disposed last.
        page.reset();
        runTask(graph->settingsWrites().waitForAll());
        runTask(graph->dispose());
    }
    // Reads the first column of the first row straight from the database, past the page and its
    // models. A query without rows gives -1, which differs from the 0, 1 and 45 expected by the
    // callers.
    qint64 column(const QString& sql)
    {
        const auto rows = runTask(
            graph->database().select<qint64>(sql, {}, [](const Statement& s) { return s.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }

    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<SyncSettingsViewModel> page;

    // Declines every question and shows no notice.
    static SyncSettingsViewModel::Hooks quietHooks()
    {
        return {
            .confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; },
            .notice = [](const QString&) {},
        };
    }
};

TEST_F(SyncSettingsFixture, AnIntervalNotOfferedShowsAnHourAndStaysStored)
{
    // The value goes in by SQL because this case needs an interval that the page does not offer.
    runTask(graph->database().execute(QStringLiteral("UPDATE app_settings SET sync_interval_minutes = 45"), {}));
    page = std::make_unique<SyncSettingsViewModel>(syncSettingsDepsOf(*graph), quietHooks());
    ASSERT_TRUE(waitUntil([&] { return page->storedInterval() == 45; }));
    // The page keeps two values apart: 45 stays the stored interval while 60 is shown as selected.
    // The column is read again below to prove that opening the page did not write the 60 back.
    EXPECT_EQ(page->selectedInterval(), 60);
    EXPECT_EQ(column(QStringLiteral("SELECT sync_interval_minutes FROM app_settings")), 45);

    page->chooseInterval(30);
    ASSERT_TRUE(waitUntil([&] { return page->storedInterval() == 30; }));
    EXPECT_EQ(page->selectedInterval(), 30);
    // The current value is read first and then inverted, so the check holds whichever default the
    // row starts with. If it was true, the column must end at 0, otherwise at 1.
    const bool unmetered = page->unmeteredOnly();
    page->setUnmeteredOnly(!unmetered);
    ASSERT_TRUE(waitUntil([&] { return page->unmeteredOnly() == !unmetered; }));
    EXPECT_EQ(column(QStringLiteral("SELECT background_sync_unmetered_only FROM app_settings")), unmetered ? 0 : 1);
}

TEST_F(SyncSettingsFixture, ARefusedDiscardShowsItsNoticeAndADeclinedOneDoesNothing)
{
    QStringList asked;
    QStringList notices;
    bool answer = false;
    // The confirm hook reads the answer when it is called, so changing the variable between two
    // runs changes the reply without building a new page.
    SyncSettingsViewModel::Hooks hooks{
        .confirm = [&](QString title, QString, QString) -> QCoro::Task<bool> {
            asked.append(title);
            co_return answer;
        },
        .notice = [&](const QString& text) { notices.append(text); },
    };
    page = std::make_unique<SyncSettingsViewModel>(syncSettingsDepsOf(*graph), std::move(hooks));

    runTask(page->runDiscard());
    // The question was asked once and declined, so the refusal notice must not appear: the decline
    // ends the run before the controller's answer could matter.
    EXPECT_EQ(asked, QStringList{"Discard Pending Library Repair?"});
    EXPECT_TRUE(notices.isEmpty());

    // Nothing is held: the controller refuses.
    answer = true;
    runTask(page->runDiscard());
    EXPECT_EQ(notices, QStringList{"The repair candidate could not be discarded. It may have changed or a sync may be running."});
}


// A signed-in server whose stored sync state holds a repair candidate with
// two deletions; the address answers nothing, so no run gets far.
struct HeldCandidateFixture : SyncSettingsFixture {
    // The base set-up must come first because it creates the graph used here. The server
    // configuration has to be loaded before the save, and the saved server has to have its id
    // before a sync state row can be keyed to it.
    void SetUp() override
    {
        SyncSettingsFixture::SetUp();
        ASSERT_TRUE(waitUntil([&] { return graph->serverConfigState().isLoaded(); }));
        ServerConfigModel model;
        model.name = QStringLiteral("closed");
        model.url = QStringLiteral("http://127.0.0.1:9");
        model.username = QStringLiteral("u");
        model.password = QStringLiteral("p");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph->serverConfigState().saveServer(model));
        ASSERT_TRUE(waitUntil([&] { return graph->serverConfigState().model() && graph->serverConfigState().model()->id; }));
        const qint64 serverId = *graph->serverConfigState().model()->id;
        // The row must exist before the update below, since an UPDATE that matches no row changes
        // nothing and would leave no candidate held.
        runTask(LibrarySyncDao(graph->database()).ensureSyncState(serverId));
        runTask(graph->database().execute(
            QStringLiteral("UPDATE library_sync_state SET candidate_generation = 4, "
                           "candidate_status = 'awaitingDeletionConfirmation', "
                           "deletion_candidate_fingerprint = 'fp', deletion_candidate_count = 2 WHERE server_id = ?"),
            {serverId}));
    }
    // Replaces the page with one whose confirm hook records each question. The title picks the
    // reply: the held-deletions question gets the first flag, any other question the second.
    // Earlier records stay in the list, so a test that counts questions after reopening must clear
    // it.
    void open(bool confirmFirst, bool confirmMetered)
    {
        SyncSettingsViewModel::Hooks hooks = quietHooks();
        hooks.confirm = [this, confirmFirst, confirmMetered](QString title, QString message,
                                                            QString confirm) -> QCoro::Task<bool> {
            asked.append({title, message, confirm});
            co_return title == QLatin1String("Confirm Library Repair") ? confirmFirst : confirmMetered;
        };
        page = std::make_unique<SyncSettingsViewModel>(syncSettingsDepsOf(*graph), std::move(hooks));
    }
    struct Asked {
        QString title, message, confirm;
    };
    QList<Asked> asked;
};

TEST_F(HeldCandidateFixture, RepairAsksAboutTheHeldDeletionsThenAboutMobileData)
{
    open(false, true);
    // The candidate has to have reached the page before the repair runs, because the first
    // question depends on it.
    ASSERT_TRUE(waitUntil([&] { return page->awaitingConfirmation(); }));
    EXPECT_TRUE(page->runLines().first().value.startsWith(
        QStringLiteral("2 items the server no longer has")));

    // Declined: nothing further.
    runTask(page->runRepair());
    // The second flag is true here, so a count of one shows that the declined first question ended
    // the run. The number 2 in the message comes from the candidate's stored deletion count.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].message, QStringLiteral("The server no longer reports 2 items. Applying this repair will remove "
                                               "them from Tarlo's local library. Downloads and cached audio are kept."));
    EXPECT_EQ(asked[0].confirm, QStringLiteral("Apply Library Repair"));

    // On a metered network the mobile-data question follows a confirm.
    connections.set(QList<ConnectionKind>{ConnectionKind::mobile});
    // The policy follows the connection change later, so the test waits for the metered state
    // before it opens the second page.
    ASSERT_TRUE(waitUntil([&] { return graph->syncNetworkPolicy().value().metered; }));
    // Without this the question from the first run would still be in the list and the count below
    // would be 3 instead of 2.
    asked.clear();
    open(true, false);
    ASSERT_TRUE(waitUntil([&] { return page->awaitingConfirmation(); }));
    runTask(page->runRepair());
    // Order matters as well as count: the deletions are confirmed first, then the use of mobile
    // data. Declining the second question ends the run there.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].title, QStringLiteral("Confirm Library Repair"));
    EXPECT_EQ(asked[1].title, QStringLiteral("Repair Library on Mobile Data?"));
    EXPECT_EQ(asked[1].message,
              QStringLiteral("Repairing your library can download a large amount of metadata over your current connection."));
    EXPECT_EQ(asked[1].confirm, QStringLiteral("Repair on Mobile Data"));
}

TEST_F(HeldCandidateFixture, TheCatalogueUpdateFallsBackToTheSyncStateRow)
{
    open(false, false);
    // Looks the row up by its key, so the test does not depend on the position of the line. A
    // missing row gives an empty string, which fails both prefix checks below and keeps the wait
    // going.
    auto catalogUpdate = [&] {
        for (const SyncSettingsLine& row : page->timeRows()) {
            if (row.key == QLatin1String("sync-time-catalog-update")) {
                return row.value;
            }
        }
        return QString();
    };
    // The starting text is pinned before the column is set, so the later change can be put down to
    // that update.
    ASSERT_TRUE(waitUntil([&] { return catalogUpdate().startsWith(QStringLiteral("Never synced")); }));
    const QDateTime usable = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    runTask(graph->database().execute(QStringLiteral("UPDATE library_sync_state SET initial_catalog_usable_at = ?"),
                                      {usable.toSecsSinceEpoch()}));
    // The expected text comes from the same formatting helper instead of a literal, so the check
    // does not depend on the local time format. Just the start is compared, which leaves room for
    // text after the time.
    ASSERT_TRUE(waitUntil([&] { return catalogUpdate().startsWith(syncTimeText(usable)); })) << catalogUpdate().toStdString();
}

TEST_F(SyncSettingsFixture, RepairWithNothingHeldOnAnUnmeteredNetworkAsksNothing)
{
    int asked = 0;
    SyncSettingsViewModel::Hooks hooks = quietHooks();
    // This hook accepts, unlike the quiet one, so a first question would not stop a second from
    // being counted.
    hooks.confirm = [&](QString, QString, QString) -> QCoro::Task<bool> {
        ++asked;
        co_return true;
    };
    page = std::make_unique<SyncSettingsViewModel>(syncSettingsDepsOf(*graph), std::move(hooks));
    // A precondition of the case: on a metered network the mobile-data question could be asked and
    // the count would no longer be zero.
    ASSERT_FALSE(graph->syncNetworkPolicy().value().metered);
    runTask(page->runRepair());
    EXPECT_EQ(asked, 0);
}

TEST_F(SyncSettingsFixture, TimesCardFollowsTheStoredInterval)
{
    page = std::make_unique<SyncSettingsViewModel>(syncSettingsDepsOf(*graph), quietHooks());
    auto nextCheck = [&] {
        for (const SyncSettingsLine& row : page->timeRows()) {
            if (row.key == QLatin1String("sync-time-next-check")) {
                return row.value;
            }
        }
        return QString();
    };
    // Zero turns the periodic check off, shown as manual. It is chosen first so that the following
    // wait for a different text observes a real change after 30 is stored.
    page->chooseInterval(0);
    ASSERT_TRUE(waitUntil([&] { return nextCheck() == QLatin1String("Manual Only"); }));
    page->chooseInterval(30);
    ASSERT_TRUE(waitUntil([&] { return nextCheck() != QLatin1String("Manual Only"); }));
}

} // namespace
} // namespace tarlo
