/*
 * Runs ServerCreateRecovery against an in-memory server whose create call can succeed, answer
 * without an id, or fail before or after the item is added. The table test runs the same key twice
 * per scenario and counts how often the create function was entered, because a retry must not
 * repeat a create that may have taken effect. The other test overlaps two runs of one key and then
 * forgets the key. The callbacks hold a pointer to the fake, so it has to outlive the tasks built
 * from them.
 */
#include "api/server_create_recovery.h"
#include "support/task_runner.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace tarlo;
using namespace std::chrono_literals;

namespace {

// A fake server list and create operation with a chosen failure.
struct FakeServer {
    // Exists before any create and has another name, so a recovered id must never be this one.
    QList<ServerListedItem> items{{"p1", "Old"}};
    int creates = 0;
    int lists = 0;
    enum class Mode {
        answerId,
        answerNoId,
        timeoutButCreated,
        timeoutNotCreated,
        refused,
        forbidden,
        createTwoWithName
    } mode = Mode::answerId;

    ServerCreateRecovery<int>::CreateFn create()
    {
        // After the pause the body reads the captured pointer through the closure again, so the
        // function object must stay alive until its task ends.
        return [this]() -> QCoro::Task<std::optional<QString>> {
            // Counted on entry, so attempts that throw later are included.
            ++creates;
            // A real suspension: without it the first run() could finish its create at once, and
            // the concurrent test would no longer overlap two runs.
            co_await QCoro::sleepFor(10ms);
            const QString id = QStringLiteral("new%1").arg(creates);
            switch (mode) {
            case Mode::answerId:
                items.append({id, "Mix"});
                co_return id;
            case Mode::answerNoId:
                items.append({id, "Mix"});
                co_return std::nullopt;
            case Mode::timeoutButCreated:
                // Added before the throw: the caller sees a failure, yet the list already holds
                // the item.
                items.append({id, "Mix"});
                throw SubsonicWriteOutcomeUnknownException("The server did not answer the change.");
            case Mode::refused:
                throw SubsonicConnectionException("Connection refused");
            case Mode::timeoutNotCreated:
                // Throws without adding anything, so a look at the list finds no "Mix".
                throw TimeoutException(1000ms);
            case Mode::forbidden:
                throw SubsonicForbiddenException("no", 50);
            case Mode::createTwoWithName:
                items.append({id, "Mix"});
                // The first create leaves new1 and new1b, both named "Mix". With no id in the
                // answer, the name cannot tell which one to take.
                items.append({id + "b", "Mix"});
                co_return std::nullopt;
            }
            co_return std::nullopt;
        };
    }
    ServerCreateRecovery<int>::ListFn list()
    {
        return [this]() -> QCoro::Task<QList<ServerListedItem>> {
            ++lists;
            co_return items;
        };
    }
};

// Turns success and failure into one string, so a single table column can expect either "ok" or
// the exact exception text.
std::string outcome(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "ok";
}

} // namespace

TEST(ServerCreateRecovery, IdentifiesOrFailsWithoutCreatingTwice)
{
    using Mode = FakeServer::Mode;
    struct Case {
        Mode mode;
        std::string firstRun;
        std::string secondRun;
        // The total after both runs, not per run: 1 means that the second run did not create
        // again.
        int creates;
    };
    const std::string unidentified = kCreateUnidentifiedMessage;
    const Case cases[] = {
        {Mode::answerId, "ok", "ok", 1},
        {Mode::answerNoId, "ok", "ok", 1},
        {Mode::timeoutButCreated, "ok", "ok", 1},
        {Mode::timeoutNotCreated, unidentified, unidentified, 1},
        {Mode::createTwoWithName, unidentified, unidentified, 1},
        {Mode::forbidden, "no", "no", 2}, // not recoverable: the next run creates anew
        // Never reached the server: nothing to find, the next run creates.
        {Mode::refused, "Connection refused", "Connection refused", 2},
    };
    for (const Case& c : cases) {
        FakeServer server;
        server.mode = c.mode;
        ServerCreateRecovery<int> recovery;
        QString firstId;
        EXPECT_EQ(outcome([&] {
                      firstId = test::runTask(recovery.run("local:1", server.create(), server.list(), "Mix", 7)).id;
                  }),
                  c.firstRun)
            << int(c.mode);
        QString secondId;
        EXPECT_EQ(outcome([&] {
                      // When the run throws, the two lines below are skipped, so the snapshot is
                      // checked only in scenarios that end in "ok". There the 9 passed here must
                      // lose to the 7 of the first run.
                      const auto result = test::runTask(recovery.run("local:1", server.create(), server.list(), "Mix", 9));
                      secondId = result.id;
                      EXPECT_EQ(result.snapshot, 7); // the snapshot of the first run
                  }),
                  c.secondRun)
            << int(c.mode);
        EXPECT_EQ(server.creates, c.creates) << int(c.mode);
        if (c.firstRun == "ok") {
            EXPECT_EQ(firstId, secondId);
            EXPECT_TRUE(firstId.startsWith("new"));
        }
    }
}

TEST(ServerCreateRecovery, ConcurrentRunsShareOneCreateAndForgetStartsAgain)
{
    FakeServer server;
    ServerCreateRecovery<int> recovery;
    auto first = recovery.run("k", server.create(), server.list(), "Mix", 1);
    // Started before the first task is waited for, so it has to join the pending create; its own
    // snapshot, 2, is dropped.
    auto second = recovery.run("k", server.create(), server.list(), "Mix", 2);
    const auto a = test::runTask(std::move(first));
    const auto b = test::runTask(std::move(second));
    EXPECT_EQ(server.creates, 1);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(b.snapshot, 1);

    recovery.forget("k");
    EXPECT_FALSE(recovery.hasPending("k"));
    const auto c = test::runTask(recovery.run("k", server.create(), server.list(), "Mix", 3));
    EXPECT_EQ(server.creates, 2);
    // The fake numbers ids by create count, so new1 is followed by new2 once the key is forgotten.
    EXPECT_NE(c.id, a.id);
}
