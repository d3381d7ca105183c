// The equalizer page over the real engine on libmpv (null output) with a
// loaded song: the status, Output Settings' automatic attenuation and the
// graph's readout show what the engine reports it applied.

#include "audio/audio_test_support.h"
#include "audio/mpv_test_fixture.h"
#include "app/root/tarlo_app_state.h"
#include "audio/player/audio_player.h"
#include "common_widgets/eq_graph_item.h"
#include "database/daos/eq_dao.h"
#include "features/equalizer/domain/eq_response.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"
#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_deck.h"
#include "features/player/playback_engine_fixture.h"
#include "quick_items.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// The limit given to tasks and waits that go through the real engine; calls without it use the
// helpers' own default.
constexpr auto kLong = 45s;

// SetUp builds the chain from the bottom up: a generated tone, a song row, an engine on mpv
// players, a controller over that engine, then the screen model and its window. A configuration
// travels down from the controller to the engine, and what the engine reports comes back through
// the controller's state to the page. The tests compare both ends of that path.
class EqualizerOutputAudioTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        // Set before the first window exists, because Qt Quick settles its rendering backend when
        // it first needs one.
        qputenv("QT_QUICK_BACKEND", "software");
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        AudioPlayer::resetFirstPlayerMarkerForTests();
        registerRootTypes();
        const QString file = audio_.make(QStringLiteral("tone.flac"), 20.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(file.isEmpty());
        resolver_.streamBase = QUrl::fromLocalFile(file);
        runTask(db_->write([](Connection& c) {
            executeStatement(c, QStringLiteral("INSERT INTO songs (id, title, duration) VALUES ('eq', 'eq', 20)"), {});
            return 0;
        }));
        auto in = inputs();
        in.clock = std::make_shared<SystemPlaybackClock>();
        in.deckFactory = audioPlayerDeckFactory(&backend_);
        in.mpvBackend = true;
        engine_ = std::make_shared<TarloAudioHandler>(in);
        runTask(engine_->ready(), kLong);
        // The queue names the id inserted above, so the row must be stored first. The song is
        // loaded but not started, which is enough for the engine to know a sample rate.
        runTask(engine_->replaceQueue({QStringLiteral("eq")}, {.autoPlay = false}), kLong);

        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
        // The handler is a function, so the controller asks for the engine when it needs it. The
        // cast shares ownership with engine_, and a returned pointer keeps the engine alive while
        // it is held.
        EqController::Inputs inputs{.repository = repository_.get(), .handler = [this] { return std::static_pointer_cast<TarloPlaybackHandler>(engine_); }};
        controller_ = std::make_unique<EqController>(inputs);
        runTask(controller_->build());
        controller_->engineChanged();

        EqualizerScreenModel::Inputs screen{
            .controller = controller_.get(), .capabilities = engine_->equalizerCapabilities(), .close = [] {},
            .showErrorNotice = [](const QString&) {}};
        model_ = std::make_unique<EqualizerScreenModel>(screen);
        qml_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window_ = loadTestWindow(qml_, QStringLiteral("EqualizerScreen { anchors.fill: parent; model: testModel }"), 900,
                                 700, QStringLiteral("white"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override
    {
        // Users go before what they use: the window shows the model, the model holds a raw pointer
        // to the controller, and the controller reaches the engine. The flush is awaited while
        // engine and database still exist, and the static test output is cleared so that it does
        // not reach a later test.
        window_.reset();
        model_.reset();
        if (controller_) {
            runTask(controller_->flush(), kLong);
            controller_->dispose();
            controller_.reset();
        }
        if (engine_) {
            runTask(engine_->dispose(), kLong);
            engine_.reset();
        }
        if (backend_.playerCount() > 0) {
            runTask(backend_.disposeAllPlayers(), kLong);
        }
        MpvAudioBackend::setTestAudioOutput({});
        PlaybackEngineTest::TearDown();
    }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    bool shown(const QString& name) const { return item(name) && item(name)->isVisible(); }
    void click(const QString& name)
    {
        window_->grabWindow();
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // The engine has applied `configuration` at the song's rate.
    bool applied(const EqConfiguration& configuration)
    {
        // Refreshes on each call, so a waitUntil around this method asks the engine again at every
        // poll instead of rereading one old report. True also means that application and its
        // sampleRate hold values, which the test relies on when it dereferences both. The enabled
        // flag is compared separately because equalsIgnoringEnabled leaves it out.
        runTask(engine_->refreshEqualizerState(), kLong);
        const EqState& state = controller_->state();
        return !state.pending && state.application && state.application->sampleRate && !state.application->pending
            && state.application->configuration.equalsIgnoringEnabled(configuration)
            && state.application->configuration.enabled == configuration.enabled;
    }

    GeneratedAudio audio_;
    MpvAudioBackend backend_;
    std::shared_ptr<TarloAudioHandler> engine_;
    std::unique_ptr<EqDao> dao_;
    std::unique_ptr<EqRepository> repository_;
    std::unique_ptr<EqController> controller_;
    std::unique_ptr<EqualizerScreenModel> model_;
    QQmlEngine qml_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(EqualizerOutputAudioTest, OutputSettingsShowTheAttenuationTheEngineApplied)
{
    // A +6 dB peak with automatic headroom: the engine attenuates by 6.5 dB.
    EqConfiguration peak = EqConfiguration::forMode(EqMode::advanced).withEnabled(true);
    peak.filters = {{EqFilterType::peaking, 1000, 6, 1, true}};
    ASSERT_TRUE(runTask(controller_->updateConfiguration(peak), kLong));
    ASSERT_TRUE(waitUntil([&] { return applied(peak); }, kLong));
    const double headroom = controller_->state().application->headroomDb;
    // A digital filter's curve depends on the sample rate, so the expected gain is computed at the
    // rate the engine reported and not at an assumed one.
    EXPECT_NEAR(headroom, EqResponse(peak, *controller_->state().application->sampleRate).headroomGainDb(), 1e-6);
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-status")).startsWith(QStringLiteral("Applied")); }, kLong));
    EXPECT_TRUE(item(QStringLiteral("eq-status-dot"))->property("filled").toBool());

    click(QStringLiteral("eq-output-settings"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-output-attenuation")); }));
    const QString attenuation = formatSignedEqNumber(headroom) + QStringLiteral(" dB");
    // The literal pins the engine's figure, and the next check ties the page to the same string.
    // With a preamp of 0 dB the effective gain is 0 - 6.5 = -6.5 dB, so two rows show the same
    // text.
    EXPECT_EQ(attenuation, QStringLiteral("-6.5 dB"));
    EXPECT_EQ(text(QStringLiteral("eq-output-attenuation")), attenuation);
    EXPECT_EQ(text(QStringLiteral("eq-output-preamp")), QStringLiteral("0 dB"));
    EXPECT_EQ(text(QStringLiteral("eq-output-effective")), attenuation);

    // Off: the engine stops attenuating, the page warns of clipping.
    click(QStringLiteral("eq-auto-headroom"));
    // The click should change just this field, so the expected configuration is the old one with
    // the flag cleared. The page is then waited for separately, since it follows the engine's
    // report; without attenuation the effective gain is 0 + 0 = 0 dB, written without a sign.
    EqConfiguration unguarded = peak;
    unguarded.autoHeadroom = false;
    ASSERT_TRUE(waitUntil([&] { return applied(unguarded); }, kLong));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-output-attenuation")) == QStringLiteral("0 dB"); }, kLong));
    EXPECT_TRUE(shown(QStringLiteral("eq-clipping-warning")));
    EXPECT_EQ(text(QStringLiteral("eq-output-effective")), QStringLiteral("0 dB"));
}

} // namespace
} // namespace tarlo::test
