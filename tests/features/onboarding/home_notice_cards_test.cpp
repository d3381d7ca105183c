// The setup highlights card and the integrations notice in home's notice
// slot, writing to a real database file.

#include "database/daos/app_settings_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/integrations/presentation/integrations_notice_card.h"
#include "features/onboarding/presentation/setup_highlights_card.h"
#include "providers/setup_highlights_provider.h"
#include "features/settings/settings_test_support.h"
#include "support/task_runner.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// Takes the path by value, so the coroutine frame keeps its own copy and does not depend on the
// caller's string.
QCoro::Task<QString> fileAt(QString path)
{
    co_return path;
}

QCoro::Task<QString> versionText(QString version)
{
    co_return version;
}

TEST(HomeNoticeSlotTest, OneNoticeInOrderAndOnlyAfterOnboarding)
{
    using S = HomeNoticeSlot;
    // The arguments are in order of priority and the first true one wins: with all three true the
    // integrations notice shows, and with the first false the setup highlights take the slot.
    EXPECT_EQ(homeNoticeSlotOf(true, true, true), S::integrationsNotice);
    EXPECT_EQ(homeNoticeSlotOf(false, true, true), S::setupHighlights);
    EXPECT_EQ(homeNoticeSlotOf(false, false, true), S::changelogDiscovery);
    EXPECT_EQ(homeNoticeSlotOf(false, false, false), S::none);

    // An empty optional stands for a value not read yet. The notice needs both values known and
    // false, so an unknown one hides it just as true does.
    const std::optional<bool> unknown;
    EXPECT_TRUE(integrationsNoticeVisibleOf(false, false));
    EXPECT_FALSE(integrationsNoticeVisibleOf(true, false));
    EXPECT_FALSE(integrationsNoticeVisibleOf(unknown, false)) << "settings not read yet";
    EXPECT_FALSE(integrationsNoticeVisibleOf(false, true)) << "onboarding still owed";
    EXPECT_FALSE(integrationsNoticeVisibleOf(false, unknown)) << "onboarding not known yet";
}

class HomeNoticeCardsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ReopeningExecutor::Options options;
        const QString path = dir_.filePath(QStringLiteral("tarlo.sqlite"));
        options.resolveFile = [path] { return fileAt(path); };
        db_ = std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(options));
        // This read comes before the trigger is made, so whatever the first read does to the row
        // is not counted in row_writes.
        runTask(AppSettingsDao(*db_).getSettings());
        // Counts the writes of the settings row.
        runTask(db_->execute(QStringLiteral("CREATE TABLE row_writes (n INTEGER)")));
        // An AFTER UPDATE trigger fires for each updated row even when the new value equals the
        // old one, so a repeated dismissal that stores the same thing again would still raise the
        // count.
        runTask(db_->execute(QStringLiteral("CREATE TRIGGER count_writes AFTER UPDATE ON app_settings "
                                            "BEGIN INSERT INTO row_writes VALUES (1); END")));
    }
    // The database is closed while dir_ still exists. The directory and the file in it go when the
    // members are destroyed.
    void TearDown() override { runTask(db_->close()); }

    qint64 writes()
    {
        // count(*) without grouping returns exactly one row, 0 for an empty table, so front() has
        // a value before the first write too.
        return runTask(db_->select<qint64>(QStringLiteral("SELECT count(*) FROM row_writes"), {},
                                           [](const Statement& s) { return s.columnInt64(0); }))
            .front();
    }
    void refuseWrites()
    {
        // RAISE(ABORT) fails the UPDATE and undoes what that statement did. Reads are untouched,
        // so row() can still look at the settings afterwards.
        runTask(db_->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON app_settings "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    AppSettingsDao::Row row() { return *runTask(AppSettingsDao(*db_).getSettings()); }

    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
};

TEST_F(HomeNoticeCardsTest, SetupCardOpensQuickCustomizationAndClosingTwiceWritesOnce)
{
    // The app version 1.5.4 differs from the highlighted release 1.5.0 on purpose of telling them
    // apart: the dismissal below has to store the release, not the version.
    SetupHighlightsService service(*db_, [] { return versionText(QStringLiteral("1.5.4")); });
    SetupHighlightsCardModel card(service);
    EXPECT_FALSE(card.visible());
    card.setHighlightState(QStringLiteral("1.5.0"), true);
    ASSERT_TRUE(card.visible());

    QSignalSpy opened(&card, &SetupHighlightsCardModel::openRequested);
    card.open();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("/onboarding?review=1"));
    EXPECT_TRUE(card.visible()) << "opening records nothing";
    EXPECT_EQ(writes(), 0);

    // The calls run one after the other. The second finds the card already dismissed and must not
    // reach the database, which keeps the trigger's count at 1.
    runTask(card.dismiss());
    runTask(card.dismiss());
    EXPECT_FALSE(card.visible());
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(row().setupCardDismissedRelease, QStringLiteral("1.5.0"));

    card.setHighlightState(std::nullopt, true);
    EXPECT_FALSE(card.visible()) << "no what's-new release";
}

TEST_F(HomeNoticeCardsTest, IntegrationsNoticeOpensThePageAndStoresTheDismissal)
{
    IntegrationsNoticeCardModel card(*db_);
    card.setNoticeVisible(true);
    QSignalSpy opened(&card, &IntegrationsNoticeCardModel::openRequested);
    // Opening the page also marks the notice as seen. The second call still emits openRequested
    // but writes nothing, hence two signals and one write.
    runTask(card.openPage());
    EXPECT_FALSE(card.visible());
    EXPECT_TRUE(row().integrationsNoticeDismissed);
    runTask(card.openPage());
    EXPECT_EQ(opened.count(), 2) << "the page opens also when already seen";
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("/settings/integrations"));
    EXPECT_EQ(writes(), 1);
}

TEST_F(HomeNoticeCardsTest, AFailedWriteIsLoggedAndTheCardStaysHiddenForItsLife)
{
    // The checks below read the warnings back from the logger, so they mean nothing where it does
    // not keep them.
    if (!test::loggerKeepsWarnings()) {
        GTEST_SKIP() << "the logger keeps no warnings here";
    }
    // Put in place before either card acts, so the first write of each one fails.
    refuseWrites();
    SetupHighlightsService service(*db_, [] { return versionText(QStringLiteral("1.5.4")); });
    SetupHighlightsCardModel setup(service);
    setup.setHighlightState(QStringLiteral("1.5.0"), true);
    runTask(setup.dismiss());
    IntegrationsNoticeCardModel notice(*db_);
    notice.setNoticeVisible(true);
    runTask(notice.markSeen());

    EXPECT_FALSE(setup.visible());
    EXPECT_FALSE(notice.visible());
    bool setupLogged = false;
    bool noticeLogged = false;
    // Other warnings may sit in the same list, so it is searched whole and each flag stays true
    // once its message is found.
    for (const auto& entry : AppLogger::warningEntries()) {
        setupLogged |= entry.text.startsWith(QStringLiteral("Could not record the setup highlights card: "));
        noticeLogged |= entry.text.startsWith(QStringLiteral("Could not record the Integrations notice: "));
    }
    EXPECT_TRUE(setupLogged);
    EXPECT_TRUE(noticeLogged);
    // The refused update left the column as it was. The card is hidden by its own state in memory,
    // not by the stored row.
    EXPECT_EQ(row().setupCardDismissedRelease, std::nullopt);
}

} // namespace
} // namespace tarlo
