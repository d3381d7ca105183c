/*
 * Drives the stored ListenBrainz token from the token store through the credential store down to a
 * backend. An in-memory backend with failures on demand covers saving, clearing and error
 * reporting. Two more backends, one slow and one that hangs, show that the credential store passes
 * calls on one at a time in request order and limits how long each caller waits. Calls that time
 * out for their caller still stay in that queue.
 */
#include "settings_test_support.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/server/data/secure_credential_store.h"
#include "common/completer.h"
#include "support/task_runner.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace tarlo;
using tarlo::test::runTask;
using Operation = InMemoryCredentialBackend::Operation;

namespace {

class ExternalScrobbleCredentialsTest : public ::testing::Test {
protected:
    ExternalScrobbleCredentialsTest()
    {
        auto memory = std::make_unique<InMemoryCredentialBackend>();
        // The raw pointer is taken before ownership moves into the store. It stays valid as long
        // as storage lives and lets tests inject failures and look at the raw entries.
        backend = memory.get();
        storage = std::make_unique<SecureCredentialStore>(std::move(memory));
        tokens = std::make_unique<SecureExternalScrobbleCredentialStore>(*storage);
    }

    std::optional<QString> read() { return runTask(tokens->readListenBrainzToken()); }

    // The order matters: tokens refers to *storage, so it is declared last and destroyed first.
    InMemoryCredentialBackend* backend = nullptr;
    std::unique_ptr<SecureCredentialStore> storage;
    std::unique_ptr<SecureExternalScrobbleCredentialStore> tokens;
};

TEST_F(ExternalScrobbleCredentialsTest, SaveReplaceAndClear)
{
    EXPECT_FALSE(read());
    runTask(tokens->saveListenBrainzToken(QStringLiteral("token-one")));
    EXPECT_EQ(read(), QStringLiteral("token-one"));
    // Checked below the stores too, so the token is known to have reached the backend under its
    // key.
    EXPECT_EQ(backend->entries().value(kListenBrainzTokenKey), QStringLiteral("token-one"));
    runTask(tokens->saveListenBrainzToken(QStringLiteral("token-two")));
    EXPECT_EQ(read(), QStringLiteral("token-two"));
    runTask(tokens->clearListenBrainzToken());
    EXPECT_FALSE(read());
    // An empty stored text reads as none.
    runTask(storage->write(kListenBrainzTokenKey, QString()));
    EXPECT_FALSE(read());
}

TEST_F(ExternalScrobbleCredentialsTest, ReadFailureBecomesCredentialReadException)
{
    // Tells whether this build's logger keeps warnings at all; where it does not, the log checks
    // are skipped and the rest still runs.
    const bool logs = tarlo::test::loggerKeepsWarnings();
    runTask(tokens->saveListenBrainzToken(QStringLiteral("secret-token")));
    backend->failNext(Operation::read);
    EXPECT_THROW(read(), CredentialReadException);
    if (logs) {
        EXPECT_EQ(tarlo::test::warningsContaining(
                      QStringLiteral("External credential read failed: CredentialStorageUnavailableException")),
                  1);
        // The log names the kind of failure only: neither the backend's message nor the token
        // itself may appear in it.
        EXPECT_EQ(tarlo::test::warningsContaining(QStringLiteral("in-memory failure")), 0);
        EXPECT_EQ(tarlo::test::warningsContaining(QStringLiteral("secret-token")), 0);
    }
    // failNext() affects a single call, so the next read works and the token is unharmed by the
    // failure before it.
    EXPECT_EQ(read(), QStringLiteral("secret-token"));
}

TEST_F(ExternalScrobbleCredentialsTest, SaveAndClearFailuresPassTheStorageErrorOn)
{
    backend->failNext(Operation::write);
    // Unlike a failed read, a failed save is not turned into another exception: the caller sees
    // the backend's own.
    EXPECT_THROW(runTask(tokens->saveListenBrainzToken(QStringLiteral("t"))), CredentialBackendException);
    EXPECT_FALSE(read());

    runTask(tokens->saveListenBrainzToken(QStringLiteral("t")));
    // The delete fails, the empty overwrite works: cleared, no error.
    backend->failNext(Operation::remove);
    // Works because an empty entry reads as no token, so overwriting it with an empty text is as
    // good as deleting it.
    runTask(tokens->clearListenBrainzToken());
    EXPECT_FALSE(read());

    // Both fail: the delete's error reaches the caller and the old token is
    // never handed out again in this run, until a new save.
    runTask(tokens->saveListenBrainzToken(QStringLiteral("kept")));
    backend->failNext(Operation::remove);
    backend->failNext(Operation::write);
    EXPECT_THROW(runTask(tokens->clearListenBrainzToken()), CredentialBackendException);
    // The old token is still in the backend, so the empty result of the next read comes from the
    // store remembering the failed clear. A later successful save lifts that block.
    EXPECT_EQ(backend->entries().value(kListenBrainzTokenKey), QStringLiteral("kept"));
    EXPECT_FALSE(read());
    runTask(tokens->saveListenBrainzToken(QStringLiteral("fresh")));
    EXPECT_EQ(read(), QStringLiteral("fresh"));
}

// A backend whose calls take time, recording when each starts and ends.
class SlowBackend : public CredentialBackend {
public:
    QStringList events;
    // Counts the calls between their start and their end; the highest value is kept in maxRunning,
    // where anything above 1 means that calls overlapped.
    int running = 0;
    int maxRunning = 0;

    QCoro::Task<std::optional<QString>> readEntry(QString key) override
    {
        co_await step(QStringLiteral("read ") + key, 30);
        // The key doubles as the value, so a result shows which read it belongs to.
        co_return key;
    }
    // The calls take 30, 20 and 5 ms in falling order, so if they overlapped the later ones would
    // finish first.
    QCoro::Task<void> writeEntry(QString key, QString) override { co_await step(QStringLiteral("write ") + key, 20); }
    QCoro::Task<void> deleteEntry(QString key) override
    {
        // The step completes before the throw, so a failed delete is not left counted as running.
        co_await step(QStringLiteral("delete ") + key, 5);
        throw CredentialTimeoutException();
    }

private:
    QCoro::Task<void> step(QString name, int milliseconds)
    {
        maxRunning = std::max(maxRunning, ++running);
        events.append(name);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(milliseconds);
        co_await timer;
        --running;
    }
};

// Starts all four calls before awaiting the first. Each task runs up to its first suspension when
// it is called, so the requests are queued as a, b, c, d whatever the order of the awaits.
QCoro::Task<QStringList> runConcurrently(SecureCredentialStore& store)
{
    QStringList results;
    auto first = store.read(QStringLiteral("a"));
    auto second = store.write(QStringLiteral("b"), QStringLiteral("x"));
    auto third = store.remove(QStringLiteral("c"));
    auto fourth = store.read(QStringLiteral("d"));
    results.append((co_await first).value_or(QString()));
    co_await second;
    try {
        co_await third;
    } catch (const CredentialTimeoutException&) {
        // Would stand between the two read results if the failed delete reached the caller.
        results.append(QStringLiteral("third failed"));
    }
    results.append((co_await fourth).value_or(QString()));
    co_return results;
}

TEST(SecureCredentialStoreTest, PlatformCallsRunOneAtATimeInRequestOrder)
{
    auto slow = std::make_unique<SlowBackend>();
    SlowBackend* backend = slow.get();
    SecureCredentialStore store(std::move(slow));
    const auto results = runTask(runConcurrently(store));
    // The failed delete falls back to the empty overwrite, which works.
    EXPECT_EQ(results, (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
    EXPECT_EQ(backend->maxRunning, 1);
    // The overwrite for c comes directly after its delete and ahead of the waiting read of d: the
    // fallback is part of the same turn in the queue.
    EXPECT_EQ(backend->events, (QStringList{QStringLiteral("read a"), QStringLiteral("write b"), QStringLiteral("delete c"),
                                            QStringLiteral("write c"), QStringLiteral("read d")}));
}

// A platform call that does not answer until the test lets it.
class HangingBackend : public CredentialBackend {
public:
    QStringList events;
    // Holds back the read of the key "hangs" until the test completes it; other keys are answered
    // at once.
    Completer<Unit> gate;

    QCoro::Task<std::optional<QString>> readEntry(QString key) override
    {
        // Recorded before the wait, so the list shows when a call was made, not when it was
        // answered.
        events.append(QStringLiteral("read ") + key);
        if (key == QLatin1String("hangs")) {
            co_await gate.wait();
        }
        co_return key;
    }
    QCoro::Task<void> writeEntry(QString key, QString) override
    {
        events.append(QStringLiteral("write ") + key);
        co_return;
    }
    QCoro::Task<void> deleteEntry(QString key) override
    {
        events.append(QStringLiteral("delete ") + key);
        co_return;
    }
};

// The bound covers the caller's whole wait, its time in the queue included:
// callers behind a call that hangs fail in time, but their calls stay in the
// chain and are made once the platform answers, so no save is lost.
TEST(SecureCredentialStoreTest, EachCallerWaitsAtMostTheCallerTimeOut)
{
    auto hanging = std::make_unique<HangingBackend>();
    HangingBackend* backend = hanging.get();
    // 50 ms is the limit for each caller; the hanging read would otherwise block the two calls
    // behind it without end.
    SecureCredentialStore store(std::move(hanging), std::chrono::milliseconds(50));
    auto first = store.read(QStringLiteral("hangs"));
    auto queuedWrite = store.write(QStringLiteral("w"), QStringLiteral("x"));
    auto queuedRemove = store.remove(QStringLiteral("r"));
    // The queued calls are awaited before the one that hangs, and they fail although the backend
    // has not been asked for them yet.
    EXPECT_THROW(runTask(std::move(queuedWrite)), CredentialTimeoutException);
    EXPECT_THROW(runTask(std::move(queuedRemove)), CredentialTimeoutException);
    EXPECT_THROW(runTask(std::move(first)), CredentialTimeoutException);

    // Opening the gate lets the first backend call return, though its caller has long given up,
    // and the queue moves on.
    backend->gate.complete(Unit{});
    // Joins the queue last, so its answer shows that the write and the delete before it have been
    // carried out.
    EXPECT_EQ(runTask(store.read(QStringLiteral("later"))), QStringLiteral("later"));
    EXPECT_EQ(backend->events, (QStringList{QStringLiteral("read hangs"), QStringLiteral("write w"),
                                            QStringLiteral("delete r"), QStringLiteral("read later")}));
}

} // namespace
