// The engine assembly's settings snapshot, its listeners on a fake handler,
// its radio checks over the graph and the network-available signal on a fake
// clock.

#include "features/equalizer/data/eq_controller.h"
#include "../features/server/fake_reachability_inputs.h"
#include "api/external_http_client.h"
#include "common/app_constants.h"
#include "common/app_logger.h"
#include "common/network_usage_meter.h"
#include "database/daos/app_settings_dao.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/data/settings_repository.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/playback_engine_assembly.h"
#include "fake_playback_handler.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::FakeNetworkReader;
using test::FakeTimerSource;
using test::FreshHome;
using test::runTask;
using test::waitUntil;

AppSettingsModel settingsWith(const AppSettingsModel::Changes& changes)
{
    return AppSettingsModel::defaults().copyWith(changes);
}

TEST(PlaybackRuntimeSettingsTest, TheSnapshotFollowsSettingsNetworkAndAdjustments)
{
    AppSettingsModel::Changes both;
    both.gaplessEnabled = true;
    both.crossfadeEnabled = true;
    both.crossfadeDurationSeconds = 8;
    both.crossfadeType = QStringLiteral("smooth");
    const AppSettingsModel settings = settingsWith(both);

    PlaybackRuntimeContext wifi{.settings = settings, .networkType = NetworkType::wifi};
    const PlaybackRuntimeSettings onWifi = playbackRuntimeSettingsOf(wifi);
    EXPECT_TRUE(onWifi.gapless);
    EXPECT_FALSE(onWifi.onCellular);
    EXPECT_TRUE(onWifi.crossfadeEnabled);
    EXPECT_EQ(onWifi.crossfadeDurationSeconds, 8);
    EXPECT_EQ(onWifi.crossfadeType, QStringLiteral("smooth"));
    // Without an adjustments notifier the stored values stand.
    EXPECT_DOUBLE_EQ(onWifi.adjustments.speed, 1.0);
    EXPECT_DOUBLE_EQ(onWifi.adjustments.pitchSemitones, 0.0);
    EXPECT_FALSE(onWifi.adjustments.lockPitchToSpeed);

    // A copy in which just the network differs, so a difference between the two snapshots can only
    // come from it.
    PlaybackRuntimeContext cellular = wifi;
    cellular.networkType = NetworkType::cellular;
    const PlaybackRuntimeSettings onCellular = playbackRuntimeSettingsOf(cellular);
    EXPECT_FALSE(onCellular.gapless) << "no gapless on a cellular connection";
    EXPECT_TRUE(onCellular.gaplessEnabled) << "the setting itself stays as the user left it";
    EXPECT_TRUE(onCellular.onCellular) << "crossfade is not allowed there";

    // With the lock the pitch follows the speed as 12 * log2(speed) semitones and the stored pitch
    // is ignored: speed 2.0 gives 12 where 3.0 was stored, speed 0.5 gives -12. Without the lock
    // the stored 3.0 stands.
    const struct {
        PlaybackAdjustments adjustments;
        double pitch;
    } adjusted[] = {
        {{2.0, 3.0, true}, 12.0},
        {{2.0, 3.0, false}, 3.0},
        {{0.5, 0.0, true}, -12.0},
    };
    for (const auto& a : adjusted) {
        PlaybackRuntimeContext context = wifi;
        context.adjustments = a.adjustments;
        const PlaybackRuntimeSettings out = playbackRuntimeSettingsOf(context);
        EXPECT_DOUBLE_EQ(out.adjustments.speed, a.adjustments.speed);
        EXPECT_NEAR(out.adjustments.pitchSemitones, a.pitch, 1e-9);
    }
}

TEST(PlaybackRuntimeSettingsTest, UntaggedLevelFromSettingsLibraryOrFallback)
{
    // The stored setting comes before the library's level, and that before the fixed -8 dB. The
    // last row has both a setting of -3.5 and a level of -11 and gives -3.5.
    AppSettingsModel::Changes stored;
    stored.replayGainUntaggedDb = -3.5;
    const struct {
        const char* what;
        AppSettingsModel settings;
        std::optional<double> autoLevel;
        double expected;
    } cases[] = {
        {"nothing known", AppSettingsModel::defaults(), std::nullopt, -8.0},
        {"the library's level", AppSettingsModel::defaults(), -11.0, -11.0},
        {"the setting wins", settingsWith(stored), -11.0, -3.5},
    };
    for (const auto& c : cases) {
        PlaybackRuntimeContext context{.settings = c.settings, .autoUntaggedDb = c.autoLevel};
        EXPECT_DOUBLE_EQ(playbackRuntimeSettingsOf(context).replayGain.untaggedDb, c.expected) << c.what;
    }

    // The median counts from 20 tagged songs on and is kept between -15 and 0 dB: 19 songs at -6
    // still give the fallback of -8, 20 songs at -18 give -15, 40 songs at 2 give 0. A count
    // without a median gives the fallback too.
    const struct {
        qint64 count;
        std::optional<double> median;
        double expected;
    } libraries[] = {
        {0, std::nullopt, -8.0}, {19, -6.0, -8.0}, {20, std::nullopt, -8.0},
        {20, -18.0, -15.0},      {40, 2.0, 0.0},    {25, -7.25, -7.25},
    };
    for (const auto& l : libraries) {
        EXPECT_DOUBLE_EQ(untaggedReplayGainDbFor({.count = l.count, .median = l.median, .total = 100}), l.expected)
            << l.count;
    }
}

// Counts the calls the listeners make.
class CountingHandler : public test::FakePlaybackHandler {
public:
    QCoro::Task<void> reloadPlaybackSettings() override
    {
        ++reloads;
        co_return;
    }
    void integrationPolicyChanged() override { ++policyChanges; }
    // Counts before it fails, so a failed retry is counted as well. An exception thrown in a
    // coroutine is kept in its task and reaches whoever awaits it, not the caller of the function.
    QCoro::Task<void> retryDeferredQueueRestore() override
    {
        ++restoreRetries;
        if (failRestoreRetry) {
            throw std::runtime_error("no playback source yet");
        }
        co_return;
    }
    int reloads = 0;
    int policyChanges = 0;
    int restoreRetries = 0;
    bool failRestoreRetry = false;
};

// Runs the real graph, its settings and its database with a handler that just counts calls, so a
// test changes a setting and looks at how often the handler was told. The clock and the network
// are fakes.
class EngineListenersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &network_;
        overrides.timers = timers_;
        // Reads handler_ when the engine is started, so a test can put another handler there and
        // start again to have it attached.
        overrides.engineInitializer = [this]() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            // Given to co_return from a const local, so the member is not moved from and stays set
            // for the comparisons in the tests.
            const std::shared_ptr<TarloPlaybackHandler> handler = handler_;
            co_return handler;
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        runTask(graph_->audioBootstrap().start());
        ASSERT_EQ(graph_->audioHandler(), handler_)
            << graph_->audioBootstrap().state().message.value_or(QStringLiteral("no message")).toStdString();
    }
    void TearDown() override
    {
        runTask(graph_->dispose());
        graph_.reset();
    }

    FreshHome home_;
    FakeNetworkReader network_;
    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    std::shared_ptr<CountingHandler> handler_ = std::make_shared<CountingHandler>();
    std::unique_ptr<AppGraph> graph_;
};

// The engine's radio checks over a real graph: a saved server whose host is
// the user's own, and the integration settings the user switches.
class RadioIntegrationInputsTest : public EngineListenersTest {
protected:
    // The order matters: the base builds the graph, the server state must be loaded before a
    // server is saved, and the radio inputs are taken once the graph knows the server's host.
    void SetUp() override
    {
        EngineListenersTest::SetUp();
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        ServerConfigModel model;
        model.name = QStringLiteral("Home");
        // Mixed case here, whereas the host set holds it in lower case and the tests compare
        // addresses written in other cases.
        model.url = QStringLiteral("http://Music.Home.Test:4533");
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverHosts().value().contains(QStringLiteral("music.home.test")); }));
        radio_ = radioIntegrationInputsOf(*graph_, live_);
    }

    // Writes a setting and waits until the policy shows it.
    void change(QCoro::Task<void> write, const std::function<bool(const IntegrationPolicy&)>& shows)
    {
        runTask(std::move(write));
        // Asks for the settings to be read again; without the wait that follows, a test could
        // still see the policy from before the write.
        graph_->appSettings().refresh();
        ASSERT_TRUE(waitUntil([&] { return shows(graph_->integrations().policy().value()); }));
    }
    void setMaster(bool on)
    {
        change(graph_->settingsRepository().setExternalIntegrationsEnabled(on),
               [on](const IntegrationPolicy& p) { return p.master == on; });
    }
    void setIntegration(const QString& key, bool on)
    {
        // The policy lists what is switched off, so on means the key is absent: for on = true the
        // condition holds once contains(key) is false.
        change(graph_->settingsRepository().setIntegrationFeatureEnabled(key, on),
               [key, on](const IntegrationPolicy& p) { return p.disabled.contains(key) != on; });
    }

    // A token whose lifetime stands for the graph's; its value is not read. Resetting it lets a
    // test see what the inputs answer after the end of the graph while graph_ itself still exists.
    std::shared_ptr<void> live_ = std::make_shared<int>(0);
    std::optional<RadioIntegrationInputs> radio_;
};

TEST_F(RadioIntegrationInputsTest, WithOutsideServicesOffAStationPlaysOnlyFromTheUsersServer)
{
    // The user's own server is known by its host alone: another scheme, port or letter case still
    // matches. Loopback gets no exception, and an address without a host matches nothing, so both
    // are refused once outside services are off.
    const struct {
        bool master;
        const char* url;
        bool allowed;
    } cases[] = {
        {true, "http://radio.example/live", true},
        // Let through here: the engine refuses it as no hosted web address.
        {true, "ftp://radio.example/live", true},
        {false, "http://radio.example/live", false},
        {false, "http://127.0.0.1:8000/live", false},
        {false, "https://MUSIC.home.test:8000/radio", true},
        {false, "ftp:///live", false},
    };
    for (const bool master : {true, false}) {
        setMaster(master);
        for (const auto& c : cases) {
            if (c.master == master) {
                EXPECT_EQ(radio_->isStationUrlAllowed(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
            }
        }
    }
}

TEST_F(RadioIntegrationInputsTest, NowPlayingAndItsOutsideArtworkFollowTheRadioSwitchAndTheMaster)
{
    const QUrl outsideArt(QStringLiteral("https://art.example/cover.jpg"));
    const QUrl serverArt(QStringLiteral("http://music.home.test:4533/cover.jpg"));
    // Artwork from outside needs both the radio switch and the master, as now playing does.
    // Artwork from the user's server needs neither, so it is expected in all three rows.
    const struct {
        const char* what;
        bool master;
        bool nowPlaying;
        bool allowed;
    } cases[] = {
        {"everything on", true, true, true},
        {"now playing off", true, false, false},
        {"outside services off", false, true, false},
    };
    for (const auto& c : cases) {
        setIntegration(QStringLiteral("radio.nowPlaying"), c.nowPlaying);
        setMaster(c.master);
        EXPECT_EQ(radio_->isRadioNowPlayingAllowed(), c.allowed) << c.what;
        EXPECT_EQ(radio_->isArtworkUrlAllowed(outsideArt), c.allowed) << c.what;
        EXPECT_TRUE(radio_->isArtworkUrlAllowed(serverArt)) << c.what << ": the user's own server";
    }
}

// The artwork fetch of the desktop media controls over the same graph.
using PlaybackArtworkPolicyTest = RadioIntegrationInputsTest;

TEST_F(PlaybackArtworkPolicyTest, ServerCoversAreSignedAndOtherAddressesAskThePolicyWhileTheGraphLives)
{
    const CoverArtHttpPolicy policy = playbackArtworkPolicyOf(*graph_, live_);
    EXPECT_EQ(policy.connectionTimeout, 10s);
    EXPECT_EQ(policy.responseTimeout, 15s);
    EXPECT_EQ(policy.bodyReadTimeout, 30s);
    EXPECT_FALSE(policy.onMissingCover) << "the media controls report no missing covers";
    EXPECT_FALSE(policy.allowFeatureUri);

    const QUrl serverCover(QStringLiteral("http://music.home.test:4533/rest/getCoverArt.view?id=al-1&size=300"));
    const QUrl outside(QStringLiteral("https://images.example.org/cover.jpg"));
    EXPECT_TRUE(policy.isServerAddress(serverCover));
    EXPECT_FALSE(policy.isServerAddress(outside));
    // Signing adds the login to the query and keeps what was there, such as the id. In the
    // Subsonic API the proof is either a token in t or a password in p, so either one will do.
    const QUrlQuery signed_(policy.rewriteRequest(serverCover));
    EXPECT_EQ(signed_.queryItemValue(QStringLiteral("u")), QStringLiteral("ann"));
    EXPECT_EQ(signed_.queryItemValue(QStringLiteral("id")), QStringLiteral("al-1"));
    EXPECT_TRUE(signed_.hasQueryItem(QStringLiteral("t")) || signed_.hasQueryItem(QStringLiteral("p")));
    EXPECT_EQ(policy.rewriteRequest(outside), outside) << "the login never goes to another host";

    // Server covers pass with outside services on or off, other web addresses only with them on.
    // The file, data and qrc rows are refused either way, and so is the last one: it has the path
    // of a cover but no host to recognise.
    const struct {
        const char* url;
        bool withOutsideServices;
        bool withoutThem;
    } cases[] = {
        {"http://music.home.test:4533/rest/getCoverArt.view?id=al-1", true, true},
        {"https://images.example.org/cover.jpg", true, false},
        {"file:///etc/passwd", false, false},
        {"data:image/png;base64,iVBORw0KGgo=", false, false},
        {"qrc:/art/cover.png", false, false},
        {"http:///rest/getCoverArt.view?id=al-1", false, false},
    };
    for (const bool master : {true, false}) {
        setMaster(master);
        for (const auto& c : cases) {
            EXPECT_EQ(policy.allowAddress(QUrl(QString::fromLatin1(c.url))),
                      master ? c.withOutsideServices : c.withoutThem)
                << c.url << (master ? " with" : " without") << " outside services";
        }
    }
    EXPECT_EQ(policy.callRecorder(), &graph_->integrations().callRecorder());
    // Compared with the count before, since the graph may already hold usage of its own. One
    // report under a new category adds one key.
    const int pending = graph_->networkUsageMeter().pendingKeyCount();
    policy.reportUsage(100, NetworkUsageCategory::coverArt, std::nullopt);
    EXPECT_EQ(graph_->networkUsageMeter().pendingKeyCount(), pending + 1);

    // With the token gone the policy stops using the graph: even a server cover is refused, its
    // address comes back unsigned and there is no recorder.
    live_.reset();
    EXPECT_FALSE(policy.allowAddress(serverCover));
    EXPECT_EQ(policy.rewriteRequest(serverCover), serverCover);
    EXPECT_EQ(policy.callRecorder(), nullptr);
}

TEST_F(RadioIntegrationInputsTest, TheNowPlayingClientIsTheRadioServicesAndEndsWithTheGraph)
{
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json("{}");
    });
    ExternalRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/nowplaying/jazz").arg(server.port()));

    std::unique_ptr<ExternalHttpClient> client = radio_->createRadioMetadataClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(runTask(client->send(request)).statusCode, 200);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headers.value("user-agent"), AppConstants::userAgent().toUtf8());

    // Radio lookups switched off: this client's requests stop, other
    // outside services are not concerned.
    setIntegration(QStringLiteral("radio"), false);
    // The request is refused before it is sent, which the unchanged count after it shows. The
    // client was made earlier, so it checks the policy when it sends and not just when it is
    // created.
    EXPECT_THROW(runTask(client->send(request)), ExternalHttpException);
    EXPECT_EQ(server.requests().size(), 1);

    // From here no client is made at all and the checks say no, even for the user's own server.
    live_.reset();
    EXPECT_EQ(radio_->createRadioMetadataClient(), nullptr);
    EXPECT_FALSE(radio_->isStationUrlAllowed(QUrl(QStringLiteral("http://music.home.test/radio"))));
    EXPECT_FALSE(radio_->isRadioNowPlayingAllowed());
}

// Counts reloads exactly, so it first waits for the one that comes from the library's level;
// otherwise that reload could be taken for the answer to a setting.
TEST_F(EngineListenersTest, OnlyTheElevenPlaybackSettingsReloadTheAttachedHandler)
{
    PlaybackEngineAssembly& assembly = graph_->engineAssembly();
    // The library's untagged level arrives once (no tagged songs: -8 dB)
    // and reloads the handler once.
    ASSERT_TRUE(waitUntil([&] { return assembly.replayGainAutoUntaggedDb().value() == -8.0; }));
    ASSERT_TRUE(waitUntil([&] { return handler_->reloads == 1; }));
    EXPECT_DOUBLE_EQ(assembly.runtimeSettings().replayGain.untaggedDb, -8.0);

    AppSettingsDao dao(graph_->database());
    // Written before the crossfade: once the crossfade has come through, the theme change has had
    // its chance to cause a reload as well.
    runTask(dao.setThemeMode(QStringLiteral("dark")));
    ListeningSettingsChanges crossfade;
    crossfade.crossfadeEnabled = true;
    runTask(dao.updateListeningSettings(crossfade));
    ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().model().crossfadeEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return handler_->reloads >= 2; }));
    // The wait above ends at the second reload; settling gives a third one time to show up before
    // the exact comparison.
    FakeTimerSource::settle();
    EXPECT_EQ(handler_->reloads, 2) << "the theme change reloaded nothing";
    EXPECT_TRUE(assembly.runtimeSettings().crossfadeEnabled);

    runTask(dao.savePlaybackAdjustments(std::nullopt, 0.0, 1.25));
    EXPECT_TRUE(waitUntil([&] { return handler_->reloads == 3; }));
    EXPECT_DOUBLE_EQ(assembly.runtimeSettings().adjustments.speed, 1.25);
}

// The untagged level is read again when the library's data epoch moves (a
// sync ended), not for songs written meanwhile, such as a sync's pages.
TEST_F(EngineListenersTest, TheUntaggedLevelFollowsTheEndOfASyncNotEverySongWrite)
{
    PlaybackEngineAssembly& assembly = graph_->engineAssembly();
    ASSERT_TRUE(waitUntil([&] { return assembly.replayGainAutoUntaggedDb().value() == -8.0; }));
    ASSERT_TRUE(waitUntil([&] { return handler_->reloads == 1; }));
    // The number of reads so far; an unchanged generation later means the songs were not read
    // again, which the equal value alone would not prove.
    const quint64 reads = assembly.replayGainLibraryGains().generation();

    TarloDatabase& database = graph_->database();
    // The query reads nothing, as only its signal matters: a watch on the songs table of the
    // test's own tells when a write has been announced.
    std::function<int(Connection&)> touched = [](Connection&) { return 0; };
    std::unique_ptr<WatchQuery> songs = database.watch<int>(WatchedTables{SongsTable::info()}, touched);
    int seen = 0;
    QObject::connect(songs.get(), &WatchQuery::updated, [&seen] { ++seen; });
    // The first update is the initial result, so the write to come is the second.
    ASSERT_TRUE(waitUntil([&] { return seen == 1; }));
    runTask(database.write([](Connection& c) {
        // Twenty songs are the least for which the library's median counts, so a read now would
        // turn the level from -8 to -10 and be noticed.
        for (int i = 0; i < 20; ++i) {
            c.execute(QStringLiteral("INSERT INTO songs (id, title, replay_gain_track_gain) VALUES ('tagged-%1', "
                                     "'Tagged', -10.0)")
                          .arg(i));
        }
    }));
    ASSERT_TRUE(waitUntil([&] { return seen == 2; })) << "the write reached the watches";
    FakeTimerSource::settle();
    EXPECT_EQ(assembly.replayGainLibraryGains().generation(), reads);
    EXPECT_EQ(assembly.replayGainAutoUntaggedDb().value(), -8.0);
    EXPECT_EQ(handler_->reloads, 1);

    // Signed out, the run ends at once; its end is the new epoch.
    runTask(graph_->librarySync().controller().requestLibrarySync(true, false));
    ASSERT_TRUE(graph_->librarySync().controller().state().completedAt);
    ASSERT_TRUE(waitUntil([&] { return assembly.replayGainAutoUntaggedDb().value() == -10.0; }));
    EXPECT_TRUE(waitUntil([&] { return handler_->reloads == 2; }));
    EXPECT_DOUBLE_EQ(assembly.runtimeSettings().replayGain.untaggedDb, -10.0);
}

TEST_F(EngineListenersTest, AReloadForAnotherSettingKeepsTheEqualizerTheListenerHasNow)
{
    PlaybackEngineAssembly& assembly = graph_->engineAssembly();
    // The library's untagged level reloads once at start; then only the crossfade does.
    ASSERT_TRUE(waitUntil([&] { return assembly.replayGainAutoUntaggedDb().value() == -8.0; }));
    ASSERT_TRUE(waitUntil([&] { return handler_->reloads == 1; }));
    EqController& equalizer = graph_->equalizer();
    ASSERT_TRUE(waitUntil([&] { return equalizer.isLoaded(); }));
    // A copy from before the edit, used to make sure that the edit differs; with equal curves the
    // last check would prove nothing.
    const EqConfiguration stored = assembly.runtimeSettings().equalizer;
    EqConfiguration edited = equalizer.state().configuration;
    edited.enabled = true;
    edited.preampDb = -4.5;
    ASSERT_NE(edited, stored);
    runTask(equalizer.updateConfiguration(edited));
    ASSERT_EQ(equalizer.state().configuration, edited);

    const int reloads = handler_->reloads;
    ListeningSettingsChanges crossfade;
    crossfade.crossfadeEnabled = true;
    runTask(AppSettingsDao(graph_->database()).updateListeningSettings(crossfade));
    ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().model().crossfadeEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return handler_->reloads > reloads; }));
    // What the reload hands the engine is the curve being edited, not the one read at start.
    EXPECT_EQ(assembly.runtimeSettings().equalizer, edited);
    EXPECT_TRUE(assembly.runtimeSettings().crossfadeEnabled);
}

TEST_F(EngineListenersTest, NoHandlerNoReloadAndNoFailureIntoTheGraph)
{
    PlaybackEngineAssembly& assembly = graph_->engineAssembly();
    // Waits for the reload at start while the handler is still attached; the count must then stay
    // at 1.
    ASSERT_TRUE(waitUntil([&] { return handler_->reloads == 1; }));
    runTask(graph_->audioBootstrap().stopPlaybackInitialization());
    ASSERT_EQ(graph_->audioHandler(), nullptr);
    AppSettingsDao dao(graph_->database());
    ListeningSettingsChanges gapless;
    gapless.gaplessEnabled = false;
    runTask(dao.updateListeningSettings(gapless));
    ASSERT_TRUE(waitUntil([&] { return !graph_->appSettings().model().gaplessEnabled(); }));
    FakeTimerSource::settle();
    EXPECT_EQ(handler_->reloads, 1);
    // The snapshot is worked out from the settings and needs no handler, so the change shows in it
    // even while none is attached.
    EXPECT_FALSE(assembly.runtimeSettings().gapless);
}

// A queue restore that waited for a playback source is asked again once a
// server client exists beside the handler, and when the handler is replaced.
TEST_F(EngineListenersTest, TheDeferredQueueRestoreIsRetriedWhenHandlerAndClientBothExist)
{
    FakeTimerSource::settle();
    EXPECT_EQ(handler_->restoreRetries, 0) << "no server client: nothing is asked";
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    ServerConfigModel model;
    model.name = QStringLiteral("Home");
    model.url = QStringLiteral("http://127.0.0.1:9");
    model.username = QStringLiteral("ann");
    model.password = QStringLiteral("secret");
    model.apiVersion = QStringLiteral("1.16.1");
    runTask(graph_->serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return graph_->subsonicApi() != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return handler_->restoreRetries >= 1; }));

    // A new handler while the client exists; its retry fails and is logged.
    runTask(graph_->audioBootstrap().stopPlaybackInitialization());
    const std::shared_ptr<CountingHandler> first = handler_;
    // Taken after the handler was detached, so a later difference could only be a call to a
    // handler no longer in use.
    const int firstRetries = first->restoreRetries;
    // The new handler must be in place before start(true), because the initializer takes whatever
    // handler_ holds then.
    handler_ = std::make_shared<CountingHandler>();
    handler_->failRestoreRetry = true;
    // The log is shared by the whole process, so only entries with a higher number than those
    // present now count. With no warnings yet, -1 lets an entry numbered 0 through.
    qint64 mark = -1;
    for (const LogEntry& e : AppLogger::warningEntries()) {
        mark = std::max(mark, e.seq);
    }
    runTask(graph_->audioBootstrap().start(true));
    ASSERT_EQ(graph_->audioHandler(), handler_);
    EXPECT_TRUE(waitUntil([&] { return handler_->restoreRetries >= 1; }));
    EXPECT_TRUE(waitUntil([&] {
        for (const LogEntry& e : AppLogger::warningEntries()) {
            // The error, a line break, then the stack where it was logged.
            if (e.seq > mark
                && e.text.startsWith(
                    QStringLiteral("Deferred queue restore retry failed: std::runtime_error: no playback source yet\n#0 "))) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(first->restoreRetries, firstRetries) << "the detached handler is not asked again";
}

// An online answer checked at 12:minute. The signal tells a new answer from a repeated one by that
// time, so another minute makes another answer.
ServerReachabilityState online(int minute)
{
    ServerReachabilityState state;
    state.status = ServerReachabilityStatus::online;
    state.lastCheckedAt = QDateTime(QDate(2026, 1, 1), QTime(12, minute), Qt::UTC);
    return state;
}

// Drives PlaybackNetworkSignal without a graph: the test sends it answers and lists directly,
// counts what it announces in available and what it asks in asks, and moves its clock by hand.
class NetworkSignalTest : public ::testing::Test {
protected:
    // The list given here is the starting point against which the first connectionsChanged() is
    // compared. The empty reachability state has no check time, so the first online answer counts
    // as new.
    std::unique_ptr<PlaybackNetworkSignal> make(ConnectionList connections)
    {
        PlaybackNetworkSignal::Inputs inputs{
            .networkType = [this] { return type; },
            .askConnectivityAgain = [this]() -> QCoro::Task<void> { return ask(); },
            .timers = timers_,
        };
        auto signal = std::make_unique<PlaybackNetworkSignal>(std::move(inputs), ServerReachabilityState{},
                                                              std::move(connections));
        QObject::connect(signal.get(), &PlaybackNetworkSignal::networkAvailable, [this] { ++available; });
        return signal;
    }
    QCoro::Task<void> ask()
    {
        ++asks;
        // The platform never answers: only the time limit ends the probe.
        const Completer<Unit> never = never_;
        co_await never.wait();
    }
    void TearDown() override
    {
        // Ends the asks that still wait, and settling lets those coroutines run to their end while
        // the members exist. The signal, local to the test, is gone by then.
        never_.complete();
        FakeTimerSource::settle();
    }

    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    Completer<Unit> never_;
    NetworkType type = NetworkType::offline;
    int available = 0;
    int asks = 0;
};

// Follow the count in available: the answers of minutes 1, 2 and 3 and the wifi make 4, while the
// repeated minute 1 adds nothing. A probe that has begun blocks another until a network shows up,
// even after its own time is over.
TEST_F(NetworkSignalTest, TheServerAnsweringWhileOfflineStartsOneProbeUntilANetworkShowsUp)
{
    auto signal = make(QList<ConnectionKind>{});
    signal->reachabilityChanged(online(1));
    FakeTimerSource::settle();
    EXPECT_EQ(available, 1);
    EXPECT_EQ(signal->probesStarted(), 1);
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(signal->probePending());

    // The same check time again is no new answer.
    signal->reachabilityChanged(online(1));
    EXPECT_EQ(available, 1);
    // A second answer before connectivity recovers: no second probe.
    signal->reachabilityChanged(online(2));
    FakeTimerSource::settle();
    EXPECT_EQ(available, 2);
    EXPECT_EQ(signal->probesStarted(), 1);
    EXPECT_EQ(asks, 1);

    // The probe gives up after 3 s; it still counts until a network shows up.
    timers_->advance(2999ms);
    // The time limit of the probe is the one timer waiting, so the count falls to zero when 2999 +
    // 1 ms have passed.
    EXPECT_EQ(timers_->pendingCount(), 1);
    timers_->advance(1ms);
    EXPECT_EQ(timers_->pendingCount(), 0);
    signal->reachabilityChanged(online(3));
    EXPECT_EQ(signal->probesStarted(), 1);

    // A network shows up: that is news too, and a later probe may run.
    type = NetworkType::wifi;
    signal->connectionsChanged(QList<ConnectionKind>{ConnectionKind::wifi});
    EXPECT_EQ(available, 4);
    EXPECT_FALSE(signal->probePending());
    type = NetworkType::offline;
    signal->connectionsChanged(QList<ConnectionKind>{ConnectionKind::none});
    signal->reachabilityChanged(online(4));
    FakeTimerSource::settle();
    EXPECT_EQ(signal->probesStarted(), 2);
}

TEST_F(NetworkSignalTest, OnlyAReturnFromOfflineOrNoAnswerCountsForConnections)
{
    // News is the change from no usable network to one. No answer yet, an empty list and a lone
    // none all count as no network before; a change between two networks or a loss is not
    // announced.
    const struct {
        const char* what;
        ConnectionList before;
        ConnectionList after;
        int available;
    } cases[] = {
        {"no answer yet, then wifi", std::nullopt, QList<ConnectionKind>{ConnectionKind::wifi}, 1},
        {"offline, then mobile", QList<ConnectionKind>{}, QList<ConnectionKind>{ConnectionKind::mobile}, 1},
        {"none, then ethernet", QList<ConnectionKind>{ConnectionKind::none},
         QList<ConnectionKind>{ConnectionKind::ethernet}, 1},
        {"wifi, then mobile", QList<ConnectionKind>{ConnectionKind::wifi},
         QList<ConnectionKind>{ConnectionKind::mobile}, 0},
        {"wifi, then offline", QList<ConnectionKind>{ConnectionKind::wifi}, QList<ConnectionKind>{}, 0},
    };
    for (const auto& c : cases) {
        available = 0;
        auto signal = make(c.before);
        signal->connectionsChanged(c.after);
        EXPECT_EQ(available, c.available) << c.what;
    }
    // Online without a new check, or not online: nothing.
    available = 0;
    auto signal = make(QList<ConnectionKind>{ConnectionKind::wifi});
    // The check time is new and the status is the reason for silence, so this keeps the status
    // test apart from the time test.
    ServerReachabilityState offline = online(5);
    offline.status = ServerReachabilityStatus::offline;
    signal->reachabilityChanged(offline);
    EXPECT_EQ(available, 0);
}

} // namespace
} // namespace tarlo
