// The integrations page's view-model on a real settings database, with
// Last.fm and ListenBrainz stubs on 127.0.0.1 and an in-memory keyring.

#include "features/integrations/presentation/integrations_settings_screen_model.h"

#include "../../providers/graph_test_support.h"
#include "app/wiring/integrations_screens.h"
#include "common/app_logger.h"
#include "database/tarlo_database.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/integrations/domain/update_source.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/data/update_check_store.h"
#include "providers/integration_cells.h"
#include "providers/update_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// Plays both services on one port. A "method" query key marks a Last.fm call and the path ending
// marks a ListenBrainz one; anything else gets a 404. The key or token in the request picks the
// outcome, so a test chooses a failure by what it types into the field.
LoopbackHttpServer::Response stubAnswer(const LoopbackHttpServer::Request& request)
{
    if (request.hasQueryKey(QStringLiteral("method"))) {
        const QString key = request.queryValue(QStringLiteral("api_key"));
        // Sent without an error status, like the success answer below, so only the body tells the
        // client that the key was refused.
        if (key == QStringLiteral("error-ten")) {
            return LoopbackHttpServer::Response::json(R"({"error":10,"message":"Invalid API key"})");
        }
        if (key == QStringLiteral("forbidden")) {
            return LoopbackHttpServer::Response::json(R"({"message":"no"})", 403, "Forbidden");
        }
        if (key == QStringLiteral("limited")) {
            return LoopbackHttpServer::Response::json(R"({"message":"slow down"})", 429, "Too Many Requests");
        }
        // Any key not named above counts as good, "good-key" included.
        return LoopbackHttpServer::Response::json(R"({"artists":{"artist":[{"name":"A","playcount":"1"}]}})");
    }
    if (request.path.endsWith(QStringLiteral("/validate-token"))) {
        const QByteArray token = request.headers.value("authorization");
        // The whole header is compared, so a token sent with stray spaces would be answered as
        // invalid.
        if (token == "Token good" || token == "Token other-good") {
            return LoopbackHttpServer::Response::json(R"({"code":200,"valid":true,"user_name":"ann"})");
        }
        if (token == "Token busy") {
            return LoopbackHttpServer::Response::json(R"({"error":"down"})", 503, "Service Unavailable");
        }
        // A refusal is a normal answer with valid set to false, unlike the 503 above, which says
        // nothing about the token.
        return LoopbackHttpServer::Response::json(R"({"code":200,"valid":false})");
    }
    return LoopbackHttpServer::Response::json("{}", 404, "Not Found");
}

// Holds one stub server and one app graph per test, and a page that model() builds on demand.
// Tests act through the page and then check what reached the settings, the keyring, the log or the
// recorded notices.
class IntegrationsScreenModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server must exist first, because makeGraph reads its base URL.
        server_ = std::make_unique<LoopbackHttpServer>(stubAnswer);
        makeGraph();
    }
    // A graph of a build on the given update channel.
    void makeGraph(std::optional<QString> updateChannel = std::nullopt,
                   std::optional<UpdateEndpoints> updateEndpoints = std::nullopt)
    {
        // When a graph is replaced, the page goes first because it uses the graph's dependencies,
        // and dispose runs before the graph is destroyed. The server and home directory stay the
        // same.
        if (graph_) {
            model_.reset();
            runTask(graph_->dispose());
            graph_.reset();
        }
        AppGraphOverrides overrides = graphOverrides(connections_);
        overrides.updateChannel = updateChannel;
        overrides.updateEndpoints = updateEndpoints;
        const QUrl base = server_->baseUrl();
        overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
        // The graph owns the backend, and keyring_ only borrows it so that tests can inject
        // failures. The pointer is set when this callback runs and is valid no longer than the
        // backend.
        overrides.credentialBackend = [this] {
            auto backend = std::make_unique<InMemoryCredentialBackend>();
            keyring_ = backend.get();
            return backend;
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        // Settings load asynchronously, and tests should not start before there is a first value.
        // A failed ASSERT here leaves only makeGraph, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        // The same order as in makeGraph: page first, then the graph it works on.
        model_.reset();
        runTask(graph_->dispose());
    }
    // Each call destroys the previous page and builds a new one, so references from an earlier
    // call dangle. Notices and links are kept in the fixture and add up over all pages of a test.
    IntegrationsSettingsScreenModel& model()
    {
        // Records the link instead of opening a browser, and returns true to report success.
        IntegrationsSettingsScreenModel::Options options{.openLink = [this](const QString& link) {
            links_ << link;
            return true;
        }};
        model_ = std::make_unique<IntegrationsSettingsScreenModel>(integrationsSettingsDepsOf(*graph_), options);
        // Stores level and text as one string, for example "success: Last.fm API key saved.", so
        // one comparison covers both.
        QObject::connect(model_.get(), &IntegrationsSettingsScreenModel::noticeRequested,
                         [this](const QString& text, const QString& level) { notices_ << level + ": " + text; });
        return *model_;
    }
    // Waits up to 20 s for the page to finish its work. A timeout is reported as a failure, but
    // the test goes on, since ASSERT returns only from this helper.
    void settle() { ASSERT_TRUE(waitUntil([&] { return model_->idle(); }, 20s)); }
    SettingsRepository& repository() { return graph_->settingsRepository(); }
    // Loads through the repository, so checks see what is stored and not what the page shows.
    AppSettingsModel settings() { return runTask(repository().loadSettings()); }
    // Reads through the credential store the graph uses; nullopt means that no token is stored.
    std::optional<QString> storedToken()
    {
        return runTask(graph_->integrations().externalScrobbleCredentials().readListenBrainzToken());
    }
    // The section of a service, and one feature's row under it.
    IntegrationServiceSection service(IntegrationService service)
    {
        // Searches the groups as they are now and returns a copy, so call it again after a change.
        // A service that isn't listed gives a default section.
        for (const IntegrationServiceGroup& group : model_->groups()) {
            for (const IntegrationServiceSection& section : group.services) {
                if (section.service == service) {
                    return section;
                }
            }
        }
        return {};
    }
    // Finds the service that owns the feature first, then the row in that section. A missing row
    // gives a default one with an empty subtitle.
    IntegrationFeatureRow feature(IntegrationFeature feature)
    {
        for (const IntegrationFeatureRow& row : service(integrationFeatureService(feature)).features) {
            if (row.feature == feature) {
                return row;
            }
        }
        return {};
    }
    // Returns nullopt for an option the page doesn't offer, which lets a test tell a hidden option
    // from a disabled one.
    std::optional<IntegrationMixOption> findMixOption(PreferredMixMode mode)
    {
        for (const IntegrationMixOption& option : model_->mixOptions()) {
            if (option.mode == mode) {
                return option;
            }
        }
        return std::nullopt;
    }
    // For options expected to be present: a missing one turns into a default value, so use
    // findMixOption to check for absence.
    IntegrationMixOption mixOption(PreferredMixMode mode) { return findMixOption(mode).value_or(IntegrationMixOption{}); }
    // Searches warning and info entries alike, because a key or token must not show up at either
    // level.
    static void expectNotLogged(const QString& secret)
    {
        QList<LogEntry> entries = AppLogger::warningEntries();
        entries += AppLogger::infoEntries();
        for (const LogEntry& entry : entries) {
            EXPECT_FALSE(entry.text.contains(secret)) << entry.text.toStdString();
        }
    }
    // A setting written through the repository reaches the policy cell later. Tests that depend on
    // the new policy wait here before they act.
    void waitForPolicy(std::function<bool(const IntegrationPolicy&)> holds)
    {
        ASSERT_TRUE(waitUntil([&] { return holds(graph_->integrations().policy().value()); }));
    }

    // Members are destroyed in reverse order, so the page goes before the graph, and the graph
    // before the server, connections and home directory.
    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<LoopbackHttpServer> server_;
    InMemoryCredentialBackend* keyring_ = nullptr;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<IntegrationsSettingsScreenModel> model_;
    QStringList notices_;
    QStringList links_;
};

TEST_F(IntegrationsScreenModelTest, LockTextsAndEnabledStates)
{
    struct Case {
        const char* name;
        std::function<void(SettingsRepository&)> setUp;
        bool deezerTileEnabled;
        QString deezerTileSubtitle;
        bool deezerMixEnabled;
        QString deezerMixSubtitle;
        // Expected for the Last.fm save button and the ListenBrainz validate button, and also for
        // Server Mix, since all three are locked by the master switch alone.
        bool saveEnabled;
    };
    const QString deezerSubtitle = QStringLiteral("Popular songs on artist pages.");
    // Each row locks one level: everything, one service, or one feature. The reason shown changes
    // with it, and with the master off the mix option is disabled without a subtitle of its own.
    const Case cases[] = {
        {"master off", [](SettingsRepository& r) { runTask(r.setExternalIntegrationsEnabled(false)); }, false,
         QStringLiteral("Online services are off."), false, QString(), false},
        {"Deezer off",
         [](SettingsRepository& r) { runTask(r.setIntegrationFeatureEnabled(QStringLiteral("deezer"), false)); },
         false, QStringLiteral("Deezer is off."), false, QStringLiteral("Deezer is off."), true},
        {"only deezer.sameVibes off",
         [](SettingsRepository& r) { runTask(r.setIntegrationFeatureEnabled(QStringLiteral("deezer.sameVibes"), false)); },
         true, deezerSubtitle, false, QStringLiteral("Switched off under Deezer below."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Turns all three switches on again, since the row before left one of them off in the same
        // database.
        runTask(repository().setExternalIntegrationsEnabled(true));
        runTask(repository().setIntegrationFeatureEnabled(QStringLiteral("deezer"), true));
        runTask(repository().setIntegrationFeatureEnabled(QStringLiteral("deezer.sameVibes"), true));
        c.setUp(repository());
        // The row wrote straight to the repository, so the settings cell is told to read again
        // before the page is built.
        graph_->appSettings().refresh();
        model();
        // Waits for both subtitles, because the page takes over new settings asynchronously. On a
        // timeout the tile's actual subtitle is printed.
        ASSERT_TRUE(waitUntil([&] {
            return feature(IntegrationFeature::deezerTopSongs).subtitle == c.deezerTileSubtitle
                && mixOption(PreferredMixMode::sameVibesDeezer).subtitle == c.deezerMixSubtitle;
        })) << feature(IntegrationFeature::deezerTopSongs).subtitle.toStdString();
        EXPECT_EQ(feature(IntegrationFeature::deezerTopSongs).enabled, c.deezerTileEnabled);
        EXPECT_EQ(mixOption(PreferredMixMode::sameVibesDeezer).enabled, c.deezerMixEnabled);
        EXPECT_EQ(mixOption(PreferredMixMode::sameVibesDeezer).subtitle, c.deezerMixSubtitle);
        EXPECT_EQ(mixOption(PreferredMixMode::legacyInstantMix).enabled, c.saveEnabled)
            << "Server Mix is off only with the master";
        EXPECT_EQ(model_->lastFmSaveEnabled(), c.saveEnabled);
        EXPECT_EQ(model_->listenBrainzValidateEnabled(), c.saveEnabled);
        // Switches show their stored state even while locked.
        EXPECT_EQ(service(IntegrationService::deezer).value, std::string(c.name) != "Deezer off");
    }
    // Without a Last.fm key: no Last.fm mix option, the switches off and locked.
    EXPECT_FALSE(findMixOption(PreferredMixMode::sameVibesLastFm).has_value());
    const IntegrationServiceSection lastFm = service(IntegrationService::lastFm);
    EXPECT_FALSE(lastFm.value);
    EXPECT_FALSE(lastFm.enabled);
    // The accessible label joins the switch's name and the reason for its lock with a bullet, so
    // the reason is part of the label too.
    EXPECT_EQ(lastFm.accessibleLabel, QString::fromUtf8("Use Last.fm \u2022 Needs a verified Last.fm API key."));
    EXPECT_EQ(feature(IntegrationFeature::lastFmRadio).subtitle, QStringLiteral("Needs a verified Last.fm API key."));
    EXPECT_EQ(service(IntegrationService::listenBrainz).description,
              QStringLiteral("Sends your listens and likes to api.listenbrainz.org."));
}

TEST_F(IntegrationsScreenModelTest, LastFmKeysAreCheckedBeforeTheyAreStored)
{
    IntegrationsSettingsScreenModel& screen = model();
    settle();
    // A refused key can arrive as error 10 in the body or as a plain 403, and both give the same
    // message. The 429 says nothing about the key and gets a text of its own.
    const std::pair<const char*, const char*> refused[] = {
        {"error-ten", "Invalid Last.fm API key."},
        {"forbidden", "Invalid Last.fm API key."},
        {"limited", "Last.fm is rate limiting validation. Try again later."},
    };
    for (const auto& [key, message] : refused) {
        SCOPED_TRACE(key);
        // The stub matches keys exactly, so the expected message appears only if the trailing
        // spaces were trimmed before sending.
        screen.setLastFmKey(QString::fromLatin1(key) + QStringLiteral("  "));
        screen.saveLastFmKey();
        // Read before settle, while the check is still under way.
        EXPECT_TRUE(screen.lastFmSaving());
        settle();
        EXPECT_FALSE(screen.lastFmSaving());
        EXPECT_EQ(screen.lastFmError(), QString::fromLatin1(message));
        EXPECT_FALSE(settings().lastFmApiKey()) << "nothing stored";
    }
    EXPECT_TRUE(notices_.isEmpty());
    // Spaces on both sides: " good-key " has to be stored as "good-key".
    screen.setLastFmKey(QStringLiteral(" good-key "));
    screen.saveLastFmKey();
    settle();
    EXPECT_EQ(screen.lastFmError(), QString());
    EXPECT_TRUE(screen.lastFmSavedLineVisible());
    EXPECT_EQ(settings().lastFmApiKey(), QStringLiteral("good-key"));
    EXPECT_EQ(notices_, QStringList{QStringLiteral("success: Last.fm API key saved.")});

    // Clearing removes the key without asking Last.fm.
    const int asked = server_->requests().size();
    screen.clearLastFmKey();
    settle();
    EXPECT_EQ(server_->requests().size(), asked);
    EXPECT_FALSE(settings().lastFmApiKey());
    EXPECT_FALSE(screen.lastFmSavedLineVisible());
    EXPECT_EQ(notices_.last(), QStringLiteral("success: Last.fm API key removed."));
    expectNotLogged(QStringLiteral("good-key"));
}

TEST_F(IntegrationsScreenModelTest, AFirstValidTokenTurnsScrobblingOnAndUpdateLeavesIt)
{
    IntegrationsSettingsScreenModel& screen = model();
    settle();
    // Nothing has been typed yet, and an empty field gets its own message instead of the one for
    // an invalid token.
    screen.validateListenBrainz();
    EXPECT_EQ(screen.listenBrainzError(), QStringLiteral("Enter a ListenBrainz user token."));

    // The stub accepts exactly "Token good", so this passes only with the spaces trimmed.
    screen.setListenBrainzToken(QStringLiteral(" good "));
    screen.validateListenBrainz();
    EXPECT_TRUE(screen.listenBrainzValidating());
    settle();
    EXPECT_EQ(screen.listenBrainzError(), QString());
    AppSettingsModel stored = settings();
    EXPECT_TRUE(stored.listenBrainzTokenValid());
    EXPECT_TRUE(stored.listenBrainzScrobblingEnabled()) << "turned on by the first valid token";
    EXPECT_EQ(stored.listenBrainzUserName(), QStringLiteral("ann"));
    EXPECT_EQ(storedToken(), QStringLiteral("good"));
    // The connected state follows the stored settings and may arrive after the page is idle, so it
    // is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return screen.listenBrainzConnected(); }));
    EXPECT_EQ(screen.listenBrainzConnectedText(), QStringLiteral("Connected as ann."));

    // The user turns scrobbling off; "Update" checks again and leaves it off.
    runTask(repository().setIntegrationFeatureEnabled(QStringLiteral("listenbrainz.scrobbling"), false));
    // The field still holds the token from before, so this is a second successful check, now with
    // scrobbling switched off by the user.
    screen.validateListenBrainz();
    settle();
    stored = settings();
    EXPECT_TRUE(stored.listenBrainzTokenValid());
    EXPECT_FALSE(stored.listenBrainzScrobblingEnabled());
}

// An invalid token deletes whatever token was stored (none, the same one,
// or one that worked before), marks it invalid and turns scrobbling off.
TEST_F(IntegrationsScreenModelTest, AnInvalidTokenDeletesAnyStoredTokenAndTurnsScrobblingOff)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QString typed;
    };
    // The stub refuses both "typo" and "revoked". In the last row the stored "good" would still be
    // accepted, yet it has to go because another token was typed and refused.
    const Case cases[] = {
        {"nothing stored", std::nullopt, QStringLiteral("typo")},
        {"the same token stored", QStringLiteral("revoked"), QStringLiteral("revoked")},
        {"a working token stored", QStringLiteral("good"), QStringLiteral("typo")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Fetched from the graph in each row. Both branches below set the credential store and the
        // settings together, since the previous row left its own state in them.
        SecureExternalScrobbleCredentialStore& credentials = graph_->integrations().externalScrobbleCredentials();
        if (row.stored) {
            runTask(credentials.saveListenBrainzToken(*row.stored));
            runTask(repository().setListenBrainzScrobbling(true, true, QStringLiteral("ann")));
        } else {
            runTask(credentials.clearListenBrainzToken());
            runTask(repository().setListenBrainzScrobbling(true, false));
        }
        IntegrationsSettingsScreenModel& screen = model();
        // Typing waits until the stored token is in the field, so a late load can't replace the
        // typed text. With nothing stored the field is empty at once, and settle covers the rest.
        ASSERT_TRUE(waitUntil([&] { return screen.listenBrainzToken() == row.stored.value_or(QString()); }))
            << "the field shows the stored token";
        settle();

        screen.setListenBrainzToken(row.typed);
        screen.validateListenBrainz();
        settle();
        EXPECT_EQ(screen.listenBrainzError(), QStringLiteral("Invalid ListenBrainz token."));
        EXPECT_EQ(storedToken(), std::nullopt);
        const AppSettingsModel stored = settings();
        EXPECT_FALSE(stored.listenBrainzTokenValid());
        EXPECT_FALSE(stored.listenBrainzScrobblingEnabled());
        // The name "ann" from the setup has to be gone as well, not just the valid flag.
        EXPECT_EQ(stored.listenBrainzUserName(), std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return !screen.listenBrainzConnected(); }));
    }
}

TEST_F(IntegrationsScreenModelTest, ListenBrainzAndKeyringFailuresSayWhatFailed)
{
    IntegrationsSettingsScreenModel& screen = model();
    settle();
    // The stub answers this token with a 503, and the message has to make clear that the token
    // itself wasn't refused.
    screen.setListenBrainzToken(QStringLiteral("busy"));
    screen.validateListenBrainz();
    settle();
    EXPECT_EQ(screen.listenBrainzError(),
              QStringLiteral("ListenBrainz isn't accepting connections right now (HTTP 503). This is on their side; "
                             "your token wasn't rejected. Try again later."));

    // Arms a failure for the next keyring write. The stub accepts "other-good", so the validation
    // succeeds and the error arises when the token is stored.
    keyring_->failNext(InMemoryCredentialBackend::Operation::write);
    screen.setListenBrainzToken(QStringLiteral("other-good"));
    screen.validateListenBrainz();
    settle();
    EXPECT_EQ(screen.listenBrainzError(),
              QStringLiteral("Couldn't use the system keyring to store your token. Unlock the keyring and try again."));
    EXPECT_FALSE(settings().listenBrainzTokenValid()) << "not marked valid without a stored token";

    runTask(repository().setExternalIntegrationsEnabled(false));
    // Without this wait the validation could start under the old policy and reach the stub, which
    // accepts "good".
    waitForPolicy([](const IntegrationPolicy& policy) { return !policy.master; });
    screen.setListenBrainzToken(QStringLiteral("good"));
    screen.validateListenBrainz();
    settle();
    EXPECT_EQ(screen.listenBrainzError(),
              QStringLiteral("Online services is switched off. Turn it on before connecting to ListenBrainz."));
    // This token passed validation and then failed to be stored, a path on which an error is
    // logged more easily than on plain success.
    expectNotLogged(QStringLiteral("other-good"));
}

TEST_F(IntegrationsScreenModelTest, AFailedSettingsWriteShowsAnErrorAndTheStoredValue)
{
    IntegrationsSettingsScreenModel& screen = model();
    settle();
    EXPECT_TRUE(screen.master());
    // The trigger aborts every UPDATE on app_settings while reads keep working, so the page can
    // still fetch the stored value after the failed write.
    runTask(graph_->database().execute(QStringLiteral(
        "CREATE TRIGGER refuse_writes BEFORE UPDATE ON app_settings BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")));
    // The stored value doesn't change here, so the signal is what makes a view drop the flipped
    // switch and read the value again.
    QSignalSpy changed(&screen, &IntegrationsSettingsScreenModel::settingsChanged);
    screen.setMaster(false);
    settle();
    EXPECT_EQ(notices_, QStringList{QStringLiteral("error: Couldn't save this change. Try again.")});
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(screen.master()) << "the switch shows the stored value again";
    // With the trigger gone the same change goes through, which shows that the earlier failure
    // left the page usable.
    runTask(graph_->database().execute(QStringLiteral("DROP TRIGGER refuse_writes")));
    screen.setMaster(false);
    settle();
    ASSERT_TRUE(waitUntil([&] { return !screen.master(); }));
    // Still just the error from before: a switch that saves normally gives no notice.
    EXPECT_EQ(notices_.size(), 1);
}

// Each failure is one error entry with the failure's text and, after it, the
// stack where it was caught.
TEST_F(IntegrationsScreenModelTest, FailuresAreLoggedWithTheErrorAndItsStack)
{
    struct Case {
        const char* line;
        const char* errorText;
        std::function<void(IntegrationsSettingsScreenModel&)> fail;
    };
    // The rows run in order on one page and depend on it: the first leaves its trigger in the
    // database and the second drops it before failing in the keyring instead.
    const Case cases[] = {
        {"Integration switch could not be saved", "disk I/O error",
         [this](IntegrationsSettingsScreenModel& screen) {
             runTask(graph_->database().execute(QStringLiteral("CREATE TRIGGER refuse_writes BEFORE UPDATE ON "
                                                               "app_settings BEGIN SELECT RAISE(ABORT, 'disk I/O "
                                                               "error'); END")));
             screen.setServiceSwitch(IntegrationService::deezer, false);
         }},
        {"ListenBrainz token could not be cleared", "CredentialStorageUnavailableException: in-memory failure",
         [this](IntegrationsSettingsScreenModel& screen) {
             runTask(graph_->database().execute(QStringLiteral("DROP TRIGGER refuse_writes")));
             // Arms both operations, so clearing the token fails whether it removes the entry or
             // writes over it.
             keyring_->failNext(InMemoryCredentialBackend::Operation::remove);
             keyring_->failNext(InMemoryCredentialBackend::Operation::write);
             screen.clearListenBrainz();
         }},
    };
    IntegrationsSettingsScreenModel& screen = model();
    settle();
    for (const Case& c : cases) {
        // Takes the sequence number of the newest entry, or -1 for an empty log, so only entries
        // logged by this row count. With 41 as the newest, counting starts at 42.
        const qint64 before = AppLogger::warningEntries().isEmpty() ? -1 : AppLogger::warningEntries().last().seq;
        c.fail(screen);
        settle();
        QList<LogEntry> logged;
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            if (entry.seq > before && entry.text.startsWith(QLatin1String(c.line))) {
                logged << entry;
            }
        }
        // Exactly one entry, so a failure isn't logged twice; the ASSERT also guards the index
        // accesses below.
        ASSERT_EQ(logged.size(), 1) << c.line;
        EXPECT_EQ(logged[0].level, QStringLiteral("ERROR"));
        // The error text must stand on the entry's first line, and the stack begins on a later
        // line with "#0 ".
        const QString firstLine = logged[0].text.section(u'\n', 0, 0);
        EXPECT_TRUE(firstLine.contains(QLatin1String(c.errorText))) << logged[0].text.toStdString();
        EXPECT_TRUE(logged[0].text.contains(QStringLiteral("\n#0 "))) << "the stack follows the error";
    }
}

TEST_F(IntegrationsScreenModelTest, TheUpdateSourceFollowsTheBuildChannel)
{
    struct Case {
        const char* name;
        std::optional<QString> channel;
        bool enabled;
        QString shown;
        QString footnote;
        bool githubStoredAfterChoosingQuillmarsh;
    };
    // Both rows store GitHub first. The stable build shows it and lets the user change it, while
    // the dev build shows the maker's source with both options disabled and leaves the stored
    // choice alone.
    const Case cases[] = {
        {"stable", std::nullopt, true, QStringLiteral("github"),
         QStringLiteral("GitHub can lag behind slightly. Updates are verified the same way."), false},
        {"dev", QStringLiteral("Dev"), false, QStringLiteral("quillmarsh"),
         QStringLiteral("Dev builds always update from downloads.quillmarsh.app."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The channel is given to the graph when it is built, so each row needs a new graph.
        makeGraph(c.channel);
        runTask(repository().setUpdateSource(UpdateSource::github));
        graph_->appSettings().refresh();
        IntegrationsSettingsScreenModel& screen = model();
        // Gives the enum key of the selected option, such as "github", or an empty string while
        // none is selected, so it can be polled and printed.
        auto shownSource = [&] {
            for (const IntegrationUpdateSourceOption& option : screen.updateSourceOptions()) {
                if (option.selected) {
                    return QString::fromLatin1(QMetaEnum::fromType<UpdateSource>().valueToKey(int(option.source)));
                }
            }
            return QString();
        };
        ASSERT_TRUE(waitUntil([&] { return screen.updateSourceVisible() && shownSource() == c.shown; }))
            << shownSource().toStdString();
        const QList<IntegrationUpdateSourceOption> options = screen.updateSourceOptions();
        // Has to hold before at(0) is used below.
        ASSERT_EQ(options.size(), 2);
        for (const IntegrationUpdateSourceOption& option : options) {
            EXPECT_EQ(option.enabled, c.enabled) << option.objectName.toStdString();
        }
        EXPECT_EQ(options.at(0).label,
                  QStringLiteral("Quillmarsh Downloads (downloads.quillmarsh.app)"));
        EXPECT_EQ(screen.updateSourceFootnote(), c.footnote);

        // The maker's source, and then GitHub again: on the dev channel
        // neither choice reaches the settings.
        screen.chooseUpdateSource(UpdateSource::quillmarsh);
        settle();
        // GitHub is stored as a key in the disabled-integrations list, and the maker's source as
        // the absence of that key. After the choice, stable no longer contains it and dev still
        // does.
        EXPECT_EQ(settings().disabledIntegrations().contains(kUpdatesSourceGithubKey),
                  c.githubStoredAfterChoosingQuillmarsh);
        EXPECT_TRUE(notices_.isEmpty());
    }
}

// A new choice of source first tells the check store, which drops the last
// check and manifest of the old source, and then reaches the settings.
TEST_F(IntegrationsScreenModelTest, ChoosingASourceGivesTheCheckStoreItsIdentity)
{
    UpdateEndpoints endpoints;
    // The prefix points at the loopback interface, so a request built from it stays on this
    // machine.
    endpoints.updateHostPrefix = QStringLiteral("https://127.0.0.1:1/tarlo/");
    makeGraph(std::nullopt, endpoints);
    runTask(repository().setUpdateSource(UpdateSource::github));
    graph_->appSettings().refresh();
    UpdateCheckStore* store = graph_->updates().checkStore();
    // An ASSERT, because the pointer is used right after it.
    ASSERT_NE(store, nullptr);
    // Gives the store an identity and a check time under GitHub, so the switch has something to
    // drop. The identity is the channel and the source, joined by a slash.
    runTask(store->setSourceIdentity(QStringLiteral("stable/github")));
    runTask(store->recordCheckTime(QStringLiteral("stable/github")));
    ASSERT_TRUE(store->readState().contains("lastCheckAt"));
    IntegrationsSettingsScreenModel& screen = model();
    ASSERT_TRUE(waitUntil([&] { return screen.updateSourceVisible(); }));
    // The cell must already hold GitHub, so that the choice below is a real change of source.
    ASSERT_TRUE(waitUntil([&] { return graph_->updates().updateSource().value() == UpdateSource::github; }));

    screen.chooseUpdateSource(UpdateSource::quillmarsh);
    settle();
    const OrderedJson state = store->readState();
    // The new identity and the missing check time belong together: a time recorded for one source
    // says nothing about the other.
    EXPECT_EQ(state.value("sourceIdentity", std::string()), "stable/quillmarsh");
    EXPECT_FALSE(state.contains("lastCheckAt"));
    EXPECT_FALSE(settings().disabledIntegrations().contains(kUpdatesSourceGithubKey));
    EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(IntegrationsScreenModelTest, LinksOpenTheirPages)
{
    IntegrationsSettingsScreenModel& screen = model();
    // No settle is needed, because links_ is read straight after the two calls and has to hold
    // both pages in the order they were opened.
    screen.openLastFmKeyPage();
    screen.openListenBrainzTokenPage();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(links_, (QStringList{QStringLiteral("https://www.last.fm/api/accounts"),
                                   QStringLiteral("https://listenbrainz.org/settings/")}));
}

} // namespace
} // namespace tarlo::test
