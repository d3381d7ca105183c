// The sync page's texts: status, notices, the interval choice and the last
// library change read from ledger rows.

#include "features/settings/presentation/sync_settings_texts.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The default QLocale belongs to the whole process. The fixture sets US English so that grouped
// numbers such as "1,234" can be compared, and puts the earlier locale back so that later tests
// don't inherit it.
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
    // A skipped run reads the same as no run at all, "Idle", while partial, deferred and cancelled
    // each have a text of their own.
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
    // The status is failed here, yet the category databaseBusy overrides it in three places: the
    // status line says deferred, the run is no real failure and no notice appears.
    const LibrarySyncState busy = failedWith("databaseBusy", "locked");
    EXPECT_EQ(syncStatusLine(busy), QStringLiteral("Sync deferred"));
    EXPECT_FALSE(syncRealFailure(busy));
    EXPECT_TRUE(syncStatusNotices(busy, false).isEmpty());

    const LibrarySyncState network = failedWith("network", "timeout");
    EXPECT_TRUE(syncRealFailure(network));
    // The stored message "timeout" is not shown; the notice uses a general sentence for the
    // network category. The message still matters, since a blank one suppresses the notice.
    EXPECT_EQ(syncStatusNotices(network, false),
              QStringList{"Could not refresh your library. Check your connection and try again."});
    EXPECT_TRUE(syncStatusNotices(failedWith("network", "  "), false).isEmpty()) << "a blank message";
}

TEST(SyncSettingsTexts, UpdatesWaitingFollowTheScanAndThePlan)
{
    LibrarySyncState state;
    state.updatesAvailable = true;
    // The second argument decides whether the text offers mobile data as a choice or only says
    // that the updates wait.
    EXPECT_EQ(syncStatusNotices(state, true),
              QStringList{"Library updates are available. Use mobile data now or wait for unmetered Wi-Fi."});
    EXPECT_EQ(syncStatusNotices(state, false),
              QStringList{"Library updates are available and waiting for an unmetered connection."});
    // updatesAvailable is still set, but a deferred scan overrides it, so no updates count as
    // waiting.
    state.scanDeferred = true;
    EXPECT_FALSE(syncUpdatesWaiting(state));

    // Here updatesAvailable is not set. A deferred run counts as waiting updates when its plan was
    // a catalog snapshot, and not when it was just a probe.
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
    // The same count now gets another sentence, that the list couldn't be loaded instead of not
    // yet being fetched, and 1 takes the singular "album's".
    state.onlyIncompleteAlbumDetails = true;
    state.pendingHydrationCount = 1;
    EXPECT_TRUE(syncStatusNotices(state, false).last().startsWith("1 album's track list couldn't be loaded"));
    // The one line left is the artist still to verify; the album line is held back while a sync is
    // running.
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
    // 45 minutes comes back as 60, while 0 (manual) and 360 are returned as they are.
    EXPECT_EQ(syncIntervalSelection(45), 60);
    EXPECT_EQ(syncIntervalSelection(0), 0);
    EXPECT_EQ(syncIntervalSelection(360), 360);
}

TEST(SyncSettingsTexts, ReadableNames)
{
    EXPECT_EQ(syncReadableName(QStringLiteral("catalogSnapshot")), QStringLiteral("catalog snapshot"));
    EXPECT_EQ(syncReadableName(QStringLiteral("awaitingDeletionConfirmation")),
              QStringLiteral("awaiting deletion confirmation"));
    // Covers three rules at once: a capital after a digit starts a new word, an underscore becomes
    // a space, and the result is all lower case.
    EXPECT_EQ(syncReadableName(QStringLiteral("v2Index_rebuild")), QStringLiteral("v2 index rebuild"));
}

// Builds one ledger row from its operation, its raw JSON text and its time in seconds, so that
// broken JSON can be passed in as easily as good JSON.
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
    // The rows run from newest to oldest, and the first four are passed over: text that is not
    // JSON, counts of 0 and -3, an array where an object is needed, and an operation that is not
    // looked at. The row at 5 is taken because 2.9 songs count as 2, and the older row at 4 is not
    // reached.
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

    // A count stored as text is read as a number, so "2" gives 2 albums. Each noun follows its own
    // count, and 1500 is grouped as 1,500.
    const auto promotion = lastLibraryChange({ledger("catalogPromotion",
                                                     R"({"removed":{"artists":1,"albums":"2","songs":1500}})", 3)});
    ASSERT_TRUE(promotion);
    EXPECT_EQ(promotion->text, QStringLiteral("The last library update removed 1 artist, 2 albums and 1,500 songs."));
    // A valid row with no removed counts gives no result, just as an empty list does.
    EXPECT_FALSE(lastLibraryChange({ledger("catalogPromotion", "{}", 1)}));
    EXPECT_FALSE(lastLibraryChange({}));
}


// Joins label and value into one string, so that a whole card can be compared with a list of
// texts. A line without a label appears as its value alone.
QStringList valuesOf(const QList<SyncSettingsLine>& lines)
{
    QStringList out;
    for (const SyncSettingsLine& line : lines) {
        out << (line.label.isEmpty() ? line.value : line.label + QStringLiteral(": ") + line.value);
    }
    return out;
}

TEST_F(SyncSettingsTextsInEnglish, PlanAndRunLinesOutsideAndOnTheDesktop)
{
    LibrarySyncState state;
    state.planKind = LibrarySyncPlanKind::catalogSnapshot;
    state.pendingWorkCount = 1200;
    state.lastApplyDurationMs = 1500;
    state.apiRequests = 1;
    state.lastRunBytes = 1536;
    state.failureCategory = QStringLiteral("server_errorBudget");
    state.carriedForwardEntityCount = 1;
    state.canonicalizedSongCount = 2;
    state.ambiguousMatchCount = 1;

    // No reason has been set yet, so the strategy line falls back to "selected by planner".
    EXPECT_EQ(valuesOf(syncPlanLines(state)),
              (QStringList{QStringLiteral("Strategy: catalog snapshot \u2014 selected by planner"),
                           QStringLiteral("1,200 resumable tasks pending")}));
    // Reasons as the planner stores them, composed ones included.
    const QList<std::pair<const char*, const char*>> reasons = {
        {"targetedplaylistHeaders", "targeted playlist headers"},
        {"targetedalbumOffline", "targeted album offline"},
        {"playlistHeadersFresh", "playlist headers fresh"},
        {"resumeDeltaReconcile", "resume delta reconcile"},
    };
    // Splitting at capitals alone would turn targetedplaylistHeaders into "targetedplaylist
    // headers", so the leading "targeted" has to be split off as a word of its own.
    for (const auto& [stored, shown] : reasons) {
        state.planReason = QString::fromLatin1(stored);
        EXPECT_EQ(valuesOf(syncPlanLines(state)).first(),
                  QStringLiteral("Strategy: catalog snapshot \u2014 ") + QLatin1String(shown));
    }
    // This reason stays set for the rest of the test and is the second line of the Sync Plan tile
    // checked further down.
    state.planReason = QStringLiteral("cursorExpired");
    EXPECT_EQ(valuesOf(syncPlanLines(state)).first(), QStringLiteral("Strategy: catalog snapshot \u2014 cursor expired"));

    // 1536 bytes are 1.5 * 1024 and show as 1.5 KB. The apply time is printed as plain 1500
    // without a grouping comma, unlike the 1,200 tasks above.
    const QStringList phone{QStringLiteral("1 unavailable album kept from the previous catalog"),
                            QStringLiteral("Catalog applied in 1500 ms"),
                            QStringLiteral("Degraded domain: server error budget"),
                            QStringLiteral("Last run: 1 request \u2022 1.5 KB"),
                            QStringLiteral("2 cached songs canonicalized; 1 ambiguous match retained")};
    EXPECT_EQ(valuesOf(syncRunLines(state, false)), phone);
    // The apply time and the traffic move to the metrics panel.
    EXPECT_EQ(valuesOf(syncRunLines(state, true)),
              (QStringList{phone[0], phone[2], phone[4]}));
    EXPECT_EQ(valuesOf(syncMetricTiles(state)),
              (QStringList{QStringLiteral("Sync Plan: catalog snapshot\ncursor expired"),
                           QStringLiteral("Pending Work: 1,200 tasks pending"),
                           QStringLiteral("Catalog Update: 1500 ms"),
                           QStringLiteral("Last Run: 1 request \u2022 1.5 KB")}));

    // The line is found by its key, not its wording. It comes last among the notices, after
    // anything else the state has to say.
    state.pendingHydrationCount = 2;
    const auto notices = syncStatusNoticeLines(state, false);
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last().key, QStringLiteral("sync-settings-pending-album-details"));

    // Nothing to show: no lines, no tiles; a busy database is no degraded domain.
    LibrarySyncState quiet;
    // The category is set, but databaseBusy counts as a deferral, so it must not bring up a
    // degraded-domain line on its own.
    quiet.failureCategory = QStringLiteral("databaseBusy");
    EXPECT_TRUE(syncPlanLines(quiet).isEmpty());
    EXPECT_TRUE(syncRunLines(quiet, false).isEmpty());
    EXPECT_TRUE(syncMetricTiles(quiet).isEmpty());
}

TEST_F(SyncSettingsTextsInEnglish, AHeldCandidateWithoutDeletionsIsOnlyAPreparedUpdate)
{
    // With no deletions counted, the stored status is shown in readable form. Once there are some,
    // the request for confirmation replaces that line instead of joining it.
    LibrarySyncState state;
    state.candidateStatus = QStringLiteral("awaitingDeletionConfirmation");
    EXPECT_EQ(valuesOf(syncRunLines(state, false)),
              QStringList{QStringLiteral("Prepared library update: awaiting deletion confirmation")});
    state.deletionCandidateCount = 3;
    EXPECT_EQ(valuesOf(syncRunLines(state, false)),
              QStringList{QStringLiteral("3 items the server no longer has are waiting for your confirmation before "
                                         "Tarlo removes them from the local library.")});
    // The singular changes more than the noun: "is waiting" and "removes it" must follow the count
    // as well.
    state.deletionCandidateCount = 1;
    EXPECT_EQ(valuesOf(syncRunLines(state, false)),
              QStringList{QStringLiteral("1 item the server no longer has is waiting for your confirmation before "
                                         "Tarlo removes it from the local library.")});
}

// Hours and minutes whatever the locale; the C locale's short form would
// add the seconds.
TEST_F(SyncSettingsTextsInEnglish, SyncTimesShowHoursAndMinutesInEveryLocale)
{
    // The time is written as local and then turned into UTC, so the text must convert it back:
    // 21:05 is expected in whatever zone the test runs. The 37 seconds were picked to occur
    // nowhere else in the date or time, so finding "37" means seconds were printed.
    const QDateTime at = QDateTime(QDate(2026, 3, 4), QTime(21, 5, 37)).toUTC();
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Japanese, QLocale::Japan)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // Changes the process-wide default on each pass, which is why the test needs the fixture:
        // its TearDown puts the earlier locale back.
        QLocale::setDefault(locale);
        const QString text = syncTimeText(at);
        EXPECT_TRUE(text.startsWith(locale.toString(QDate(2026, 3, 4), QLocale::ShortFormat))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("37"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("05"))) << text.toStdString();
    }
}

TEST_F(SyncSettingsTextsInEnglish, TimesCardRows)
{
    const QDateTime checked = QDateTime(QDate(2026, 3, 4), QTime(9, 5), Qt::UTC);
    const QString checkedText = syncTimeText(checked);
    EXPECT_TRUE(checkedText.contains(QLocale().toString(checked.toLocalTime().time(), QLocale::ShortFormat)));
    EXPECT_EQ(syncTimeText(std::nullopt), QStringLiteral("Never synced"));

    // completedAt is the one time set at first. It fills the row for the last check but not the
    // one for the last catalog update, which therefore still says "Never synced".
    LibrarySyncState state;
    state.completedAt = checked;
    state.freshness = LibrarySyncFreshness::repairRecommended;
    struct Case {
        qint64 interval;
        std::optional<QDateTime> next;
        const char* shown;
    };
    // An interval of 0 shows "Manual Only" even though a next check is set. With an interval but
    // no next time the row says it is scheduling. A null text stands for the formatted time
    // itself.
    const Case cases[] = {{0, checked, "Manual Only"}, {45, std::nullopt, "Scheduling\u2026"}, {15, checked, nullptr}};
    for (const Case& c : cases) {
        state.nextAutomaticCheckAt = c.next;
        const auto rows = syncTimeRows(state, c.interval, std::nullopt);
        ASSERT_EQ(rows.size(), 4) << "no retry row without a retry";
        EXPECT_EQ(rows[0].value, checkedText) << "the completion stands in for the last check";
        EXPECT_EQ(rows[1].value, c.shown ? QString::fromUtf8(c.shown) : checkedText) << c.interval;
        EXPECT_EQ(rows[2].value, QStringLiteral("Never synced \u2022 Repair Recommended"));
        EXPECT_EQ(rows[3].label, QStringLiteral("Starred and Playlist Headers"));
    }
    // A retry time adds a row at index 2, so the catalog row moves from index 2 to 3. That row now
    // shows the time passed as the last argument, followed by the freshness.
    state.nextRetryAt = checked;
    const auto withRetry = syncTimeRows(state, 15, checked);
    ASSERT_EQ(withRetry.size(), 5);
    EXPECT_EQ(withRetry[2].label, QStringLiteral("Automatic Retry After Failure"));
    EXPECT_EQ(withRetry[3].value, checkedText + QStringLiteral(" \u2022 Repair Recommended"));
}

TEST(SyncSettingsTexts, TheLastCatalogUpdateFallsBackInOrder)
{
    // The times rise from a to d, while the preferred source gets the oldest one. A version that
    // simply took the latest time would return d and fail.
    const QDateTime a = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime b = a.addSecs(1);
    const QDateTime c = a.addSecs(2);
    const QDateTime d = a.addSecs(3);
    LibrarySyncState state;
    EXPECT_EQ(syncLastCatalogUpdate(state, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(syncLastCatalogUpdate(state, std::nullopt, d), d);
    EXPECT_EQ(syncLastCatalogUpdate(state, c, d), c);
    // The state's own times come before both arguments: lastSyncedAt replaces c here, and
    // lastCatalogUpdatedAt then replaces lastSyncedAt.
    state.lastSyncedAt = b;
    EXPECT_EQ(syncLastCatalogUpdate(state, c, d), b);
    state.lastCatalogUpdatedAt = a;
    EXPECT_EQ(syncLastCatalogUpdate(state, c, d), a);
}

TEST(SyncSettingsTexts, MetricsGridColumnsAndTileWidths)
{
    // Four columns begin at a width of 840: three gaps of 24 leave 768, or 192 for each tile. One
    // unit less gives two columns with a single gap, (839 - 24) / 2 = 407.5.
    EXPECT_EQ(syncMetricsGrid(840), (SyncMetricsGrid{4, (840 - 3 * 24) / 4.0}));
    EXPECT_EQ(syncMetricsGrid(839), (SyncMetricsGrid{2, (839 - 24) / 2.0}));
    // Two columns in a width of 10 would come to (10 - 24) / 2 = -7, so the tile width is held at
    // 0.
    EXPECT_EQ(syncMetricsGrid(10).tileWidth, 0) << "never negative";
}

} // namespace
} // namespace tarlo
