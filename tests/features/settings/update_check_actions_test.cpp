// The refresh and user update checks on injected outcomes, with the real
// check store in a temporary directory.

#include "common/app_logger.h"
#include "common/completer.h"
#include "features/settings/data/update_check_store.h"
#include "features/settings/presentation/update_check_actions.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Runs UpdateCheckActions against ports that the test scripts: the check returns or throws what
// the fixture's fields say, and the notice and dialog ports record their calls. The fields are
// read when a port runs, so a test can change them between calls. The store is real and keeps the
// announced version, which is how a second refresh knows of the first. Refresh checks are
// coroutines that runTask drives to their end; user checks give nothing to await, so those tests
// wait on the in-flight state and the recorded calls.
struct Notice {
    QString message;
    QString level;
    int duration;
    QString action;
};

struct ActionsFixture : ::testing::Test {
    void SetUp() override
    {
        UpdateCheckStore::Options options;
        options.stateFile = dir.filePath(QStringLiteral("update_check_state.json"));
        store = std::make_unique<UpdateCheckStore>(options);
        UpdateCheckActionPorts ports{
            .forcedCheck = [this]() -> QCoro::Task<UpdateCheckOutcome> {
                // Counted before the gate, so a test can see that a check has begun while its
                // answer is still held back.
                ++checks;
                if (gate) {
                    // A copy, because the test empties gate before it completes the completer; the
                    // waiting coroutine must not depend on the optional any more.
                    const Completer<Unit> held = *gate;
                    co_await held.wait();
                }
                if (fail) {
                    throw std::runtime_error("network unreachable");
                }
                co_return UpdateCheckOutcome(next);
            },
            .updatesAllowed = [this] { return allowed; },
            .automaticUpdatesAllowed = [this] {
                if (policyUnreadable) {
                    throw std::runtime_error("policy unreadable");
                }
                return allowed;
            },
            .notice = [this](QString message, QString level, int duration, QString action,
                             std::function<void()> run) {
                // Thrown before the record is made, so a failed notice leaves notices as it was.
                if (noticeFails) {
                    throw std::runtime_error("no notice host");
                }
                notices.push_back({message, level, duration, action});
                lastAction = std::move(run);
            },
            .showUpdateDialog = [this](UpdateInfo info) { dialogs.append(info.version); },
        };
        actions = std::make_unique<UpdateCheckActions>(*store, ports);
    }
    static UpdateCheckOutcome available(const QString& version)
    {
        return {UpdateCheckStatus::available, UpdateInfo{version}};
    }

    QTemporaryDir dir;
    // Declared before actions, which is built on it: members go in reverse order, so the store is
    // destroyed after its user.
    std::unique_ptr<UpdateCheckStore> store;
    std::unique_ptr<UpdateCheckActions> actions;
    UpdateCheckOutcome next;
    bool fail = false;
    bool allowed = true;
    bool policyUnreadable = false;
    bool noticeFails = false;
    // Empty lets checks answer at once; when set, each check that starts waits until the completer
    // is completed.
    std::optional<Completer<Unit>> gate;
    int checks = 0;
    std::vector<Notice> notices;
    std::function<void()> lastAction;
    QStringList dialogs;
};

TEST_F(ActionsFixture, ARefreshAnnouncesEachVersionOnce)
{
    QObject library;
    next = available(QStringLiteral("1.6.0"));
    runTask(actions->checkForUpdatesOnRefresh(&library, true));
    runTask(actions->checkForUpdatesOnRefresh(&library, true));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, QStringLiteral("Update available"));
    EXPECT_EQ(notices[0].duration, 6000);
    EXPECT_EQ(notices[0].action, QStringLiteral("View"));
    // The stored form carries a build number: 1.6.0 is kept as 1.6.0+0.
    EXPECT_EQ(store->readNotifiedVersion(), QStringLiteral("1.6.0+0"));
    lastAction();
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("1.6.0")});

    next = available(QStringLiteral("1.6.1"));
    runTask(actions->checkForUpdatesOnRefresh(&library, true));
    EXPECT_EQ(notices.size(), 2u);

    // Two refreshes at once still announce once.
    next = available(QStringLiteral("1.7.0"));
    // Both calls are made before either is awaited, and a QCoro task starts running when called.
    // The lambda needs its name: its captures live in the lambda object, which has to outlast the
    // coroutine.
    auto both = [&]() -> QCoro::Task<void> {
        auto first = actions->checkForUpdatesOnRefresh(&library, true);
        auto second = actions->checkForUpdatesOnRefresh(&library, true);
        co_await std::move(first);
        co_await std::move(second);
    };
    runTask(both());
    // One notice each for 1.6.0, 1.6.1 and 1.7.0.
    EXPECT_EQ(notices.size(), 3u);
}

TEST_F(ActionsFixture, AHomeRefreshOrAFailedOneStaysSilent)
{
    QObject home;
    next = available(QStringLiteral("1.6.0"));
    runTask(actions->checkForUpdatesOnRefresh(&home, false));
    EXPECT_TRUE(notices.empty());
    // A refresh that may not announce leaves the version unrecorded, so it does not pass for one
    // the user has been told about.
    EXPECT_FALSE(store->readNotifiedVersion());
    fail = true;
    runTask(actions->checkForUpdatesOnRefresh(&home, true));
    EXPECT_TRUE(notices.empty());
    allowed = false;
    // fail is still set, so an empty notices would prove nothing here; the unchanged count shows
    // that no check was started at all.
    const int before = checks;
    runTask(actions->checkForUpdatesOnRefresh(&home, true));
    EXPECT_EQ(checks, before);
}

// What a refresh leaves in the log: nothing for a check that failed, an
// error for a check that could not start or a notice that failed.
TEST_F(ActionsFixture, ARefreshLogsOnlyAFailureToStartOrToAnnounce)
{
    struct Case {
        const char* name;
        bool checkFails;
        bool policyUnreadable;
        bool noticeFails;
        QStringList logged;
    };
    const Case cases[] = {
        {"the check fails", true, false, false, {}},
        {"the policy cannot be read", false, true, false,
         {QStringLiteral("ERROR Pull-to-refresh update check failed std::runtime_error: policy unreadable")}},
        {"the notice fails", false, false, true,
         {QStringLiteral("ERROR Pull-to-refresh update notice failed std::runtime_error: no notice host")}},
    };
    int version = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fail = c.checkFails;
        policyUnreadable = c.policyUnreadable;
        noticeFails = c.noticeFails;
        // Each case offers a new version, 3.0.1 to 3.0.3, so an earlier announcement cannot be the
        // reason for silence.
        next = available(QStringLiteral("3.0.%1").arg(++version));
        // The log is shared by the whole process, so only entries after the newest one count. With
        // an empty log, -1 lets even an entry numbered 0 through.
        const qint64 since = AppLogger::warningEntries().isEmpty() ? -1 : AppLogger::warningEntries().last().seq;
        QObject library;
        runTask(actions->checkForUpdatesOnRefresh(&library, true));
        QStringList logged;
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            if (entry.seq > since && entry.text.contains(QStringLiteral("Pull-to-refresh"))) {
                logged << entry.level + QLatin1Char(' ') + entry.text;
            }
        }
        EXPECT_EQ(logged.join(QLatin1Char('|')).toStdString(),
                  c.logged.join(QLatin1Char('|')).toStdString());
        EXPECT_TRUE(notices.empty());
    }
}

TEST_F(ActionsFixture, UserChecksReportEveryOutcome)
{
    struct Case {
        const char* name;
        bool fail;
        UpdateCheckOutcome outcome;
        std::optional<QString> notice;
        QStringList dialogs;
    };
    const Case cases[] = {
        {"no network", true, {}, UpdateCheckActions::failedText(), {}},
        {"no newer version", false, {UpdateCheckStatus::upToDate, std::nullopt},
         UpdateCheckActions::upToDateText(), {}},
        {"a newer version", false, available(QStringLiteral("2.0.0")), std::nullopt, {QStringLiteral("2.0.0")}},
        // Checks off: never "up to date".
        {"not checked", false, {UpdateCheckStatus::notChecked, std::nullopt}, UpdateCheckActions::checksOffText(), {}},
    };
    for (const Case& c : cases) {
        notices.clear();
        dialogs.clear();
        fail = c.fail;
        next = c.outcome;
        QObject button;
        actions->checkForUpdatesByUser(&button);
        // Two waits, since the end of the check and its report are seen separately and the test
        // assumes no order between them.
        ASSERT_TRUE(waitUntil([&] { return !actions->userCheckInFlight(&button); })) << c.name;
        ASSERT_TRUE(waitUntil([&] { return !notices.empty() || !dialogs.isEmpty(); })) << c.name;
        if (c.notice) {
            ASSERT_EQ(notices.size(), 1u) << c.name;
            EXPECT_EQ(notices[0].message, *c.notice) << c.name;
            // For the checks-off case the message must differ from the up-to-date text; for the
            // other notices this only asks that the message is not empty.
            EXPECT_NE(notices[0].message, c.notice == UpdateCheckActions::checksOffText()
                                              ? UpdateCheckActions::upToDateText()
                                              : QString())
                << c.name;
        } else {
            EXPECT_TRUE(notices.empty()) << c.name;
        }
        EXPECT_EQ(dialogs, c.dialogs) << c.name;
    }
}

TEST_F(ActionsFixture, OneUserCheckPerCallerAndNothingForACallerThatWent)
{
    gate = Completer<Unit>();
    next = {UpdateCheckStatus::upToDate, std::nullopt};
    auto screen = std::make_unique<QObject>();
    actions->checkForUpdatesByUser(screen.get());
    // Same caller while its check is held: no second check may start, or the totals of 2 and 3
    // awaited below would be off by one.
    actions->checkForUpdatesByUser(screen.get());
    ASSERT_TRUE(waitUntil([&] { return checks == 1; }));
    EXPECT_TRUE(actions->userCheckInFlight(screen.get()));

    // The screen goes before the answer: nothing is shown, and a new screen
    // may check at once.
    screen.reset();
    QObject again;
    actions->checkForUpdatesByUser(&again);
    ASSERT_TRUE(waitUntil([&] { return checks == 2; }));
    // Copied first, so that gate can be emptied before the release: both held checks then finish,
    // and checks started later are not held.
    const Completer<Unit> release = *gate;
    gate.reset();
    release.complete();
    ASSERT_TRUE(waitUntil([&] { return !actions->userCheckInFlight(&again); }));
    // Two checks were released but one notice comes, because the first caller is gone.
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices[0].message, UpdateCheckActions::upToDateText());

    // After the answer, the same caller checks again.
    actions->checkForUpdatesByUser(&again);
    ASSERT_TRUE(waitUntil([&] { return checks == 3; }));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
}

} // namespace
} // namespace tarlo
