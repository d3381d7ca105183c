// The sync page's texts: status, notices, the interval choice and the last
// library change read from ledger rows.

#include "features/settings/presentation/sync_settings_texts.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

struct SyncSettingsTextsInEnglish : ::testing::Test {
    void SetUp() override
    {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

LibrarySyncState failedWith(const char* category, const char* message)
{
    LibrarySyncState state;
    state.status = LibrarySyncStatus::failed;
    state.failureCategory = QString::fromLatin1(category);
    state.errorMessage = QString::fromLatin1(message);
    return state;
}

TEST(SyncSettingsTexts, StatusLineByStatus)
{
    using S = LibrarySyncStatus;
    const std::pair<S, const char*> cases[] = {
        {S::idle, "Idle"}, {S::running, "Syncing library metadata..."}, {S::succeeded, "Last sync succeeded"},
        {S::partial, "Sync paused with work remaining"}, {S::skipped, "Idle"}, {S::deferred, "Sync deferred"},
        {S::cancelled, "Sync cancelled; work saved"}, {S::failed, "Last sync failed"}};
    for (const auto& [status, text] : cases) {
        LibrarySyncState state;
        state.status = status;
        EXPECT_EQ(syncStatusLine(state), QString::fromLatin1(text)) << text;
    }
}

TEST(SyncSettingsTexts, ABusyDatabaseIsADeferralNotAFailure)
{
    const LibrarySyncState busy = failedWith("databaseBusy", "locked");
    EXPECT_EQ(syncStatusLine(busy), QStringLiteral("Sync deferred"));
    EXPECT_FALSE(syncRealFailure(busy));
    EXPECT_TRUE(syncStatusNotices(busy, false).isEmpty());

    const LibrarySyncState network = failedWith("network", "timeout");
    EXPECT_TRUE(syncRealFailure(network));
    EXPECT_EQ(syncStatusNotices(network, false),
              QStringList{"Could not refresh your library. Check your connection and try again."});
    EXPECT_TRUE(syncStatusNotices(failedWith("network", "  "), false).isEmpty()) << "a blank message";
}

TEST(SyncSettingsTexts, UpdatesWaitingFollowTheScanAndThePlan)
{
    LibrarySyncState state;
    state.updatesAvailable = true;
    EXPECT_EQ(syncStatusNotices(state, true),
              QStringList{"Library updates are available. Use mobile data now or wait for unmetered Wi-Fi."});
    EXPECT_EQ(syncStatusNotices(state, false),
              QStringList{"Library updates are available and waiting for an unmetered connection."});
    state.scanDeferred = true;
    EXPECT_FALSE(syncUpdatesWaiting(state));

    LibrarySyncState deferred;
    deferred.status = LibrarySyncStatus::deferred;
    deferred.planKind = LibrarySyncPlanKind::catalogSnapshot;
    EXPECT_TRUE(syncUpdatesWaiting(deferred));
    deferred.planKind = LibrarySyncPlanKind::probe;
    EXPECT_FALSE(syncUpdatesWaiting(deferred));
}

TEST_F(SyncSettingsTextsInEnglish, CountsUseTheLocalesGroupingAndTheirPluralForm)
{
    LibrarySyncState state;
    state.remainingVerificationCount = 1;
    state.pendingHydrationCount = 1234;
    EXPECT_EQ(syncStatusNotices(state, false),
              (QStringList{"1 artist remains to verify",
                           "1,234 albums' track lists haven't been fetched yet. They load when you open them or "
                           "during upcoming checks."}));
    state.onlyIncompleteAlbumDetails = true;
    state.pendingHydrationCount = 1;
    EXPECT_TRUE(syncStatusNotices(state, false).last().startsWith("1 album's track list couldn't be loaded"));
    state.status = LibrarySyncStatus::running;
    EXPECT_EQ(syncStatusNotices(state, false).size(), 1) << "no hydration line while running";
}

TEST(SyncSettingsTexts, IntervalLabelsAndTheShownChoice)
{
    const std::pair<int, const char*> labels[] = {{0, "Manual Only"},    {1, "Every minute"},   {15, "Every 15 minutes"},
                                                  {60, "Every hour"},    {120, "Every 2 hours"}, {720, "Every 12 hours"}};
    for (const auto& [minutes, text] : labels) {
        EXPECT_EQ(syncIntervalLabel(minutes), QString::fromLatin1(text));
    }
    EXPECT_EQ(syncIntervalSelection(45), 60);
    EXPECT_EQ(syncIntervalSelection(0), 0);
    EXPECT_EQ(syncIntervalSelection(360), 360);
}

TEST(SyncSettingsTexts, ReadableNames)
{
    EXPECT_EQ(syncReadableName(QStringLiteral("catalogSnapshot")), QStringLiteral("catalog snapshot"));
    EXPECT_EQ(syncReadableName(QStringLiteral("awaitingDeletionConfirmation")),
              QStringLiteral("awaiting deletion confirmation"));
    EXPECT_EQ(syncReadableName(QStringLiteral("v2Index_rebuild")), QStringLiteral("v2 index rebuild"));
}

LibrarySyncOperationLedgerTableData ledger(const char* operation, const char* details, qint64 at)
{
    LibrarySyncOperationLedgerTableData row;
    row.operation = QString::fromLatin1(operation);
    row.detailsJson = QString::fromLatin1(details);
    row.occurredAt = QDateTime::fromSecsSinceEpoch(at, Qt::UTC);
    return row;
}

TEST_F(SyncSettingsTextsInEnglish, TheLastLibraryChangeIsTheNewestRowThatRemovedSomething)
{
    const QList<LibrarySyncOperationLedgerTableData> rows{
        ledger("catalogPromotion", "{not json", 9),
        ledger("catalogPromotion", R"({"removed":{"artists":0,"albums":-3}})", 8),
        ledger("catalogPromotion", R"({"removed":[1,2]})", 7),
        ledger("otherOperation", R"({"removed":{"songs":4}})", 6),
        ledger("starredReconciliation", R"({"removed":{"artists":0,"albums":"0","songs":2.9}})", 5),
        ledger("catalogPromotion", R"({"removed":{"songs":1}})", 4)};
    const auto change = lastLibraryChange(rows);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->text, QStringLiteral("Removed from Liked after the server confirmed the change: 0 artists, "
                                           "0 albums and 2 songs."));
    EXPECT_EQ(change->at.toSecsSinceEpoch(), 5);

    const auto promotion = lastLibraryChange({ledger("catalogPromotion",
                                                     R"({"removed":{"artists":1,"albums":"2","songs":1500}})", 3)});
    ASSERT_TRUE(promotion);
    EXPECT_EQ(promotion->text, QStringLiteral("The last library update removed 1 artist, 2 albums and 1,500 songs."));
    EXPECT_FALSE(lastLibraryChange({ledger("catalogPromotion", "{}", 1)}));
    EXPECT_FALSE(lastLibraryChange({}));
}

} // namespace
} // namespace tarlo
