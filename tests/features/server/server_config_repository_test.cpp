// The repository over a real database file and an in-memory keyring.

#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/detached_task.h"
#include "common/required_hook.h"
#include "database/daos/library_sync_dao.h"
#include "database/rules/server_config_rules.h"
#include "features/server/data/initial_sync_requirement.h"
#include "features/server/data/server_config_notifier.h"
#include "server_repository_fixture.h"

#include <QCoreApplication>
#include <QThread>

namespace tarlo {
namespace {

using test::runTask;

ServerConfigModel signIn(const QString& url = QStringLiteral("https://music.example.org"))
{
    ServerConfigModel model;
    model.name = QStringLiteral("music.example.org");
    model.url = url;
    model.username = QStringLiteral(" alice ");
    model.password = QStringLiteral("pw-7f3e");
    model.apiVersion = QStringLiteral("1.16.1");
    model.capabilitiesJson = QStringLiteral("{\"extensions\":[]}");
    return model;
}

class ServerConfigRepositoryTest : public test::ServerRepositoryFixture {};

TEST_F(ServerConfigRepositoryTest, SaveAndRestartReadTheModelWithItsPassword)
{
    runTask(repository_->save(signIn(QStringLiteral("https://alice:x@music.example.org/?u=alice&t=abc"))));
    EXPECT_EQ(keyring_.entries().value(kServerPasswordKey), QStringLiteral("pw-7f3e"));
    EXPECT_EQ(keyring_.entries().value(kServerUserInfoKey), QStringLiteral("alice:x"));
    EXPECT_EQ(row()->url, QStringLiteral("https://music.example.org/"));
    EXPECT_EQ(row()->username, QStringLiteral("alice"));

    restart();
    const std::optional<ServerConfigModel> model = runTask(repository_->getServerConfig());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->password, QStringLiteral("pw-7f3e"));
    EXPECT_EQ(model->url, QStringLiteral("https://alice:x@music.example.org/"));
    EXPECT_EQ(model->id, row()->id);
}

TEST_F(ServerConfigRepositoryTest, StoredUserInfoIsMovedIntoTheKeyring)
{
    // A row written by an older build, with user info and a credential query.
    ServerConfigTableCompanion change;
    change.url = QStringLiteral("https://bob:pw@music.example.org?u=bob&t=deadbeef");
    change.username = QStringLiteral("bob");
    change.apiVersion = QStringLiteral("1.16.1");
    runTask(ServerDao(*db_).replaceServer(change));
    runTask(keyring_.writeEntry(kServerPasswordKey, QStringLiteral("pw")));

    const std::optional<ServerConfigModel> model = runTask(repository_->getServerConfig());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->url, QStringLiteral("https://bob:pw@music.example.org"));
    EXPECT_EQ(row()->url, QStringLiteral("https://music.example.org"));
    EXPECT_EQ(keyring_.entries().value(kServerUserInfoKey), QStringLiteral("bob:pw"));
}

TEST_F(ServerConfigRepositoryTest, NoPasswordSignsEveryRowOut)
{
    runTask(repository_->save(signIn()));
    runTask(keyring_.deleteEntry(kServerPasswordKey));
    EXPECT_FALSE(runTask(repository_->getServerConfig()));
    EXPECT_FALSE(row()->isAuthenticated);
    const std::optional<ServerConfigModel> retained = runTask(repository_->getRetainedServer());
    ASSERT_TRUE(retained);
    EXPECT_TRUE(retained->password.isEmpty());
}

TEST_F(ServerConfigRepositoryTest, LegacyAuthenticationOverPlainHttpToARemoteHost)
{
    ServerConfigModel model = signIn(QStringLiteral("http://music.example.org"));
    model.useLegacyAuth = true;
    try {
        runTask(repository_->save(model));
        FAIL() << "saved";
    } catch (const SubsonicInsecureLegacyAuthException& error) {
        EXPECT_EQ(error.code(), 41);
    }
    EXPECT_TRUE(keyring_.entries().isEmpty());
    EXPECT_FALSE(row());

    // A row that holds the flag anyway reads without it.
    model.useLegacyAuth = false;
    runTask(repository_->save(model));
    runTask(db_->execute(QStringLiteral("UPDATE server_config SET use_legacy_auth = 1")));
    EXPECT_FALSE(runTask(repository_->getServerConfig())->useLegacyAuth);
}

TEST_F(ServerConfigRepositoryTest, ADifferentAccountLeavesTheSecretsAlone)
{
    runTask(repository_->save(signIn()));
    ServerConfigModel other = signIn(QStringLiteral("https://other.example.org"));
    other.password = QStringLiteral("other-pw");
    EXPECT_THROW(runTask(repository_->save(other)), RetainedServerMismatchException);
    EXPECT_EQ(keyring_.entries().value(kServerPasswordKey), QStringLiteral("pw-7f3e"));
    EXPECT_EQ(runTask(repository_->matchRetainedServer(other)), RetainedServerMatch::different);
    EXPECT_EQ(runTask(repository_->matchRetainedServer(signIn())), RetainedServerMatch::same);
}

TEST_F(ServerConfigRepositoryTest, ASignInOverTheRetainedRowKeepsSyncMarkersAndDropsTheSignOutFence)
{
    runTask(repository_->save(signIn()));
    runTask(db_->execute(QStringLiteral(
        "UPDATE server_config SET capabilities = '{\"extensions\":[],\"tarlo\":{\"cursor\":\"7\"}}', "
        "last_synced = 1700000000")));
    runTask(LibrarySyncDao(*db_).writeSignOutLease(QDateTime::currentDateTimeUtc()));
    runTask(ServerDao(*db_).markAllSignedOut());
    ASSERT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_execution_lease")).toInt(), 1);

    ServerConfigModel again = signIn();
    again.capabilitiesJson = QStringLiteral("{\"extensions\":[{\"name\":\"songLyrics\",\"versions\":[1]}]}");
    runTask(repository_->save(again));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_execution_lease")).toInt(), 0);
    EXPECT_TRUE(row()->isAuthenticated);
    EXPECT_TRUE(row()->lastSynced);
    EXPECT_EQ(syncMarker(row()->capabilities, QStringLiteral("cursor")), QStringLiteral("7"));
    EXPECT_TRUE(row()->capabilities->contains(QLatin1String("songLyrics")));
}

// A keyring whose password write runs a hook first: there the save has read
// the row and not yet written it.
class HookedKeyringTest : public test::ServerRepositoryFixture {
protected:
    std::unique_ptr<CredentialBackend> makeBackend() override
    {
        struct Hooked : CredentialBackend {
            explicit Hooked(HookedKeyringTest& test)
                : test_(test)
            {
            }
            QCoro::Task<std::optional<QString>> readEntry(QString key) override { return test_.keyring_.readEntry(key); }
            QCoro::Task<void> writeEntry(QString key, QString value) override
            {
                if (key == kServerPasswordKey && test_.onPasswordWrite) {
                    co_await test_.onPasswordWrite();
                }
                co_await test_.keyring_.writeEntry(key, value);
            }
            QCoro::Task<void> deleteEntry(QString key) override { return test_.keyring_.deleteEntry(key); }
            HookedKeyringTest& test_;
        };
        return std::make_unique<Hooked>(*this);
    }

    std::function<QCoro::Task<void>()> onPasswordWrite;
};

TEST_F(HookedKeyringTest, ASyncMarkerWrittenDuringASignInSurvivesIt)
{
    runTask(repository_->save(signIn()));
    onPasswordWrite = [this]() -> QCoro::Task<void> {
        co_await ServerDao(*db_).editActiveCapabilities([](const std::optional<QString>& stored) {
            return applySyncMarkerChanges(stored, {{QStringLiteral("cursor"), QStringLiteral("fresh")}});
        });
    };
    runTask(repository_->save(signIn()));
    EXPECT_EQ(syncMarker(row()->capabilities, QStringLiteral("cursor")), QStringLiteral("fresh"));
}

// A keyring whose first call hangs until the test lets it answer.
class HungKeyringTest : public test::ServerRepositoryFixture {
protected:
    std::unique_ptr<CredentialBackend> makeBackend() override
    {
        struct Held : CredentialBackend {
            explicit Held(HungKeyringTest& test)
                : test_(test)
            {
            }
            QCoro::Task<std::optional<QString>> readEntry(QString key) override
            {
                test_.readKeys.append(key);
                if (test_.holdNextRead) {
                    test_.holdNextRead = false;
                    co_await test_.answer.wait();
                }
                co_return co_await test_.keyring_.readEntry(key);
            }
            QCoro::Task<void> writeEntry(QString key, QString value) override
            {
                return test_.keyring_.writeEntry(key, value);
            }
            QCoro::Task<void> deleteEntry(QString key) override { return test_.keyring_.deleteEntry(key); }
            HungKeyringTest& test_;
        };
        return std::make_unique<Held>(*this);
    }

    // A read that hangs until `answer` completes and whose caller has
    // stopped waiting: every call after it queues behind it.
    void hangTheKeyring()
    {
        callerTimeout_ = std::chrono::milliseconds(100);
        restart();
        holdNextRead = true;
        bool readEnded = false;
        auto hung = [](ServerCredentialStore& credentials, bool& ended) -> QCoro::Task<void> {
            try {
                co_await credentials.readPassword();
            } catch (const CredentialReadException&) {
            }
            ended = true;
        };
        launchDetached(hung(*credentials_, readEnded), QStringLiteral("hung read"));
        ASSERT_TRUE(test::waitUntil([&] { return readEnded; })) << "the reader stops waiting at its time-out";
    }

    // Queues a read behind everything the store has queued. Once it reaches
    // the keyring the calls before it have all been made, so none is left to
    // run after the test's keyring has gone.
    void queueMarker(SecureCredentialStore& storage)
    {
        auto read = [](SecureCredentialStore& storage, QString key) -> QCoro::Task<void> {
            try {
                co_await storage.read(key);
            } catch (const CredentialTimeoutException&) {
            }
        };
        launchDetached(read(storage, kMarker), QStringLiteral("queue marker"));
    }
    bool markerReached() { return test::waitUntil([&] { return readKeys.contains(kMarker); }); }

    static constexpr QLatin1String kMarker{"queued-calls-made"};
    bool holdNextRead = false;
    Completer<> answer;
    QStringList readKeys;
};

// The sign-in's password save waits behind a keyring call that outlasts its
// caller's time-out; once the keyring answers the save is still made, so the
// next start finds the password and stays signed in.
TEST_F(HungKeyringTest, APasswordSaveQueuedBehindAHungCallIsStillMade)
{
    ASSERT_NO_FATAL_FAILURE(hangTheKeyring());

    // Every attempt times out for its caller: the sign-in goes on with the
    // password in memory.
    runTask(repository_->save(signIn()));
    EXPECT_TRUE(credentials_->passwordInSessionOnly());
    EXPECT_FALSE(keyring_.entries().contains(kServerPasswordKey));

    answer.complete();
    EXPECT_TRUE(test::waitUntil([&] { return keyring_.entries().value(kServerPasswordKey) == QStringLiteral("pw-7f3e"); }))
        << "the queued save was dropped";
    // The next start: a store of its own over the same keyring and file,
    // with the usual caller time-out (on a busy machine 100 ms can pass
    // before its read's turn, and the start would read as signed out).
    SecureCredentialStore nextStorage(makeBackend());
    ServerCredentialStore nextCredentials(nextStorage);
    ServerConfigRepository nextStart(*db_, nextCredentials);
    const std::optional<ServerConfigModel> next = runTask(nextStart.getServerConfig());
    ASSERT_TRUE(next) << "signed out at the next start";
    EXPECT_EQ(next->password, QStringLiteral("pw-7f3e"));
    queueMarker(*storage_);
    EXPECT_TRUE(markerReached());
}

// The store goes (as at a restart) while the sign-in's save still waits
// behind the hung call: the save is made once the keyring answers, and
// nothing of the store that went is used for it.
TEST_F(HungKeyringTest, ASaveStillQueuedWhenItsStoreGoesIsMadeOnceTheKeyringAnswers)
{
    ASSERT_NO_FATAL_FAILURE(hangTheKeyring());
    runTask(repository_->save(signIn()));
    EXPECT_FALSE(keyring_.entries().contains(kServerPasswordKey));
    queueMarker(*storage_);
    restart();
    answer.complete();
    EXPECT_TRUE(test::waitUntil([&] { return keyring_.entries().value(kServerPasswordKey) == QStringLiteral("pw-7f3e"); }))
        << "the queued save was dropped";
    EXPECT_TRUE(markerReached()) << "the calls behind it were dropped";
}

TEST_F(ServerConfigRepositoryTest, ANewServerRowIsNotFencedByTheOldSignOut)
{
    runTask(repository_->save(signIn()));
    runTask(LibrarySyncDao(*db_).writeSignOutLease(QDateTime::currentDateTimeUtc()));
    runTask(repository_->clearCredentials());
    runTask(ServerDao(*db_).deleteAllServers());
    runTask(repository_->save(signIn(QStringLiteral("https://other.example.org"))));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_execution_lease")).toInt(), 0);
}

TEST_F(ServerConfigRepositoryTest, FingerprintAndExtensionWritersKeepEachOthersMembers)
{
    runTask(repository_->save(signIn()));
    runTask(db_->execute(QStringLiteral("UPDATE server_config SET capabilities = '{\"tarlo\":{\"cursor\":\"7\"}}'")));
    ServerFingerprint fingerprint;
    fingerprint.type = QStringLiteral("navidrome");
    ServerCapabilities capabilities;
    capabilities.extensions.append(OpenSubsonicExtension{QStringLiteral("sonicSimilarity"), {QStringLiteral("1")}});
    // Both started before either has written.
    auto first = repository_->saveServerFingerprint(fingerprint);
    auto second = repository_->saveCapabilities(capabilities);
    runTask(std::move(first));
    runTask(std::move(second));
    const std::optional<QString> stored = row()->capabilities;
    EXPECT_EQ(decodeServerFingerprint(stored), fingerprint);
    EXPECT_TRUE(stored->contains(QLatin1String("sonicSimilarity")));
    EXPECT_EQ(syncMarker(stored, QStringLiteral("cursor")), QStringLiteral("7"));
}

TEST_F(ServerConfigRepositoryTest, AKeyringThatRefusesWritesKeepsThePasswordForTheSession)
{
    keyring_.failNext(InMemoryCredentialBackend::Operation::write, 3);
    runTask(repository_->save(signIn()));
    EXPECT_FALSE(keyring_.entries().contains(kServerPasswordKey));
    EXPECT_EQ(runTask(repository_->getServerConfig())->password, QStringLiteral("pw-7f3e"));
    EXPECT_EQ(runTask(repository_->getServerConfig())->password, QStringLiteral("pw-7f3e"));
    EXPECT_TRUE(credentials_->passwordInSessionOnly());
    // Logged once, however many writes fail.
    keyring_.failNext(InMemoryCredentialBackend::Operation::write, 3);
    runTask(credentials_->saveUserInfo(QStringLiteral("a:b")));
    EXPECT_EQ(runTask(credentials_->readUserInfo()), QStringLiteral("a:b"));
    EXPECT_EQ(runTask(credentials_->readUserInfo()), QStringLiteral("a:b"));
    int saveWarnings = 0;
    for (const auto& entry : AppLogger::warningEntries()) {
        saveWarnings += entry.text.startsWith(QLatin1String("Secure credential save failed; using session fallback: ")) ? 1 : 0;
    }
    EXPECT_EQ(saveWarnings, 1);

    // A later successful write ends the session copy.
    runTask(credentials_->savePassword(QStringLiteral("next")));
    EXPECT_FALSE(credentials_->passwordInSessionOnly());
    EXPECT_EQ(keyring_.entries().value(kServerPasswordKey), QStringLiteral("next"));
}

TEST_F(ServerConfigRepositoryTest, ReadFailuresWithoutASessionCopyAreCredentialReadErrors)
{
    runTask(repository_->save(signIn()));
    keyring_.failNext(InMemoryCredentialBackend::Operation::read);
    EXPECT_THROW(runTask(repository_->getServerConfig()), CredentialReadException);
    EXPECT_TRUE(row()->isAuthenticated);
}

TEST_F(ServerConfigRepositoryTest, SecondAddressUpdates)
{
    EXPECT_THROW(runTask(repository_->updateSecondAddress(QStringLiteral("http://10.0.0.2"), true)),
                 ServerProfileMissingException);
    runTask(repository_->save(signIn()));
    runTask(repository_->updateSecondAddress(QStringLiteral("http://10.0.0.2/"), true));
    EXPECT_EQ(row()->alternateUrl, QStringLiteral("http://10.0.0.2"));
    EXPECT_TRUE(row()->alternateIsInternal);
    EXPECT_THROW(runTask(repository_->updateSecondAddress(QStringLiteral("http://u:p@10.0.0.2"), true)),
                 InvalidAlternateUrlException);
    runTask(repository_->updateSecondAddress(std::nullopt, true));
    EXPECT_FALSE(row()->alternateUrl);
    EXPECT_FALSE(row()->alternateIsInternal);
}

TEST_F(ServerConfigRepositoryTest, RefusedSecondAddressesSayWhy)
{
    runTask(repository_->save(signIn()));
    const struct {
        const char* address;
        const char* message;
    } cases[] = {
        {"ftp://10.0.0.2", "The second address needs an http or https scheme and a host."},
        {"http://", "The second address needs an http or https scheme and a host."},
        {"http://u:p@10.0.0.2", "The second address cannot contain credentials."},
        {" https://MUSIC.example.org/ ", "The second address must differ from the first."},
        {"https://music.example.org:443", "The second address must differ from the first."},
    };
    for (const auto& c : cases) {
        try {
            runTask(repository_->updateSecondAddress(QString::fromLatin1(c.address), true));
            ADD_FAILURE() << c.address << " was accepted";
        } catch (const InvalidAlternateUrlException& refused) {
            EXPECT_STREQ(refused.what(), c.message) << c.address;
        }
    }
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

class ServerConfigNotifierTest : public test::ServerRepositoryFixture {};

bool waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 200 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

TEST_F(ServerConfigNotifierTest, FollowsTheSignedInRowAndKeepsASessionThroughAKeyringHiccup)
{
    ServerDao servers(*db_);
    int resumed = 0;
    int playback = 0;
    ServerConfigNotifier::Hooks hooks{
        .waitForSignOut = []() -> QCoro::Task<void> { co_return; },
        .resumeStartupSync = [&resumed] { ++resumed; },
        .ensurePlaybackStarted = [&playback] { ++playback; },
    };
    ServerConfigNotifier notifier(*repository_, servers, hooks);
    runTask(notifier.load());
    EXPECT_TRUE(notifier.isLoaded());
    EXPECT_FALSE(notifier.model());

    runTask(notifier.saveServer(signIn()));
    ASSERT_TRUE(notifier.model());
    EXPECT_EQ(notifier.model()->password, QStringLiteral("pw-7f3e"));
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(playback, 1);
    runTask(notifier.saveServer(signIn()));
    EXPECT_EQ(resumed, 1);

    // A row change while the keyring fails: the known session stays.
    keyring_.failNext(InMemoryCredentialBackend::Operation::read, 1000);
    runTask(db_->execute(QStringLiteral("UPDATE server_config SET name = 'renamed'")));
    EXPECT_TRUE(waitUntil([] {
        for (const auto& entry : AppLogger::warningEntries()) {
            if (entry.text == QLatin1String("Secure credential stream read failed; keeping the active session.")) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_TRUE(notifier.model());
    EXPECT_FALSE(notifier.error());
    keyring_.failNext(InMemoryCredentialBackend::Operation::read, -1000);

    // Signed out elsewhere: the state follows.
    runTask(servers.markAllSignedOut());
    EXPECT_TRUE(waitUntil([&notifier] { return !notifier.model(); }));
    // As its owner does: reads still running must end before the repository goes.
    runTask(notifier.waitForWork());
}

// A keyring that does not answer at start: the state stays loading (never
// signed out), and the configuration is read again a bounded number of times.
TEST_F(ServerConfigNotifierTest, AFailedFirstReadStaysLoadingAndIsTriedAgainBoundedly)
{
    ServerDao servers(*db_);
    ServerConfigNotifier::Hooks hooks{
        .waitForSignOut = []() -> QCoro::Task<void> { co_return; },
        .resumeStartupSync = [] {},
        .ensurePlaybackStarted = [] {},
    };
    {
        ServerConfigNotifier first(*repository_, servers, hooks);
        runTask(first.saveServer(signIn()));
        ASSERT_TRUE(first.model());
        first.stopWatching();
        runTask(first.waitForWork());
    }
    const QString gaveUp = QStringLiteral("Server configuration could not be read after 3 attempts.");
    auto gaveUpLines = [&gaveUp] {
        qsizetype n = 0;
        for (const auto& entry : AppLogger::warningEntries()) {
            n += entry.text == gaveUp ? 1 : 0;
        }
        return n;
    };
    const qsizetype before = gaveUpLines();
    keyring_.failNext(InMemoryCredentialBackend::Operation::read, 1000000);
    ServerConfigNotifier::Options options;
    options.firstReadRetryDelays = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    ServerConfigNotifier notifier(*repository_, servers, hooks, options);
    runTask(notifier.load());
    EXPECT_FALSE(notifier.isLoaded());
    EXPECT_TRUE(notifier.error());
    EXPECT_EQ(sessionRoutePhase(SessionRouteInputs{.configLoaded = notifier.isLoaded(),
                                                   .signedIn = notifier.model().has_value()}),
              SessionRoutePhase::loading);
    EXPECT_TRUE(waitUntil([&] { return gaveUpLines() == before + 1; }));
    EXPECT_FALSE(notifier.isLoaded());
    EXPECT_TRUE(notifier.error());
    keyring_.failNext(InMemoryCredentialBackend::Operation::read, -1000000);
    // A later read (the playback start asks again) ends the loading.
    runTask(notifier.reload());
    EXPECT_TRUE(notifier.isLoaded());
    ASSERT_TRUE(notifier.model());
    EXPECT_FALSE(notifier.error());
    notifier.stopWatching();
    runTask(notifier.waitForWork());
}

TEST_F(ServerConfigNotifierTest, ASignInDuringASignOutIsStoredOnlyAfterIt)
{
    ServerDao servers(*db_);
    const Completer<Unit> signOutEnds;
    bool waited = false;
    int playback = 0;
    ServerConfigNotifier::Hooks hooks{
        .waitForSignOut = [signOutEnds, &waited]() -> QCoro::Task<void> {
            waited = true;
            co_await signOutEnds.wait();
        },
        .resumeStartupSync = [] {},
        .ensurePlaybackStarted = [&playback] { ++playback; },
    };
    ServerConfigNotifier notifier(*repository_, servers, hooks);
    runTask(notifier.load());

    const Completer<Unit> saved = share(notifier.saveServer(signIn()));
    ASSERT_TRUE(waitUntil([&waited] { return waited; }));
    // Held behind the sign-out: nothing stored, playback not started.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_FALSE(saved.isCompleted());
    EXPECT_FALSE(runTask(servers.getActiveServer()).has_value());
    EXPECT_EQ(playback, 0);

    signOutEnds.complete();
    runTask(saved.wait());
    EXPECT_TRUE(notifier.model());
    EXPECT_EQ(playback, 1);
    runTask(notifier.waitForWork());
}

TEST(RequiredHookTest, AnEmptyFunctionIsRefusedAndANamedNoOpCompletes)
{
    EXPECT_THROW((RequiredHook<void()>(std::function<void()>())), std::invalid_argument);
    const RequiredHook<QCoro::Task<int>()> none = platformNoOp<QCoro::Task<int>()>("a missing platform part");
    EXPECT_EQ(runTask(none()), 0);
}

} // namespace
} // namespace tarlo
