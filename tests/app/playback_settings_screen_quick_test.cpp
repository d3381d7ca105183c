// The playback settings page in an offscreen window over its view-model and
// the graph's real settings database: controls found by objectName,
// pressed, and what lands in the settings row checked.

#include "../features/server/fake_reachability_inputs.h"
#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/settings_screens.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/presentation/playback_settings_view_model.h"
#include "quick_items.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QJSValue>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// Runs the playback settings page against a real graph whose settings sit in a fresh home, with a
// fake timer source standing in for delays. Tests press controls through click(), read the unsaved
// state from model_->workingCopy() and the saved state from stored(), so an edit and its save can
// be told apart. Since the page reacts through the event loop, an expected change is waited for
// before it is checked. The integer parameter is the window width.
class PlaybackSettingsScreenQuickTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        // The graph loads its settings asynchronously, so the defaults are written after that
        // first load has delivered a model.
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        // Gives each test the same starting row. Later expectations such as scrobbling on and an
        // automatic untagged level rest on it.
        runTask(graph_->settingsRepository().saveAll(AppSettingsModel::defaults()));
        PlaybackSettingsViewModel::Inputs inputs;
        // The model shares this timer source with the fixture, so a delayed save comes due when a
        // test advances it and not by the passing of real time.
        inputs.timers = timers_;
        inputs.focusReplayGain = focusReplayGain_;
        model_ = std::make_unique<PlaybackSettingsViewModel>(playbackSettingsDepsOf(*graph_), inputs);
        // Must be set before the window loads: the QML text below binds its model to this name,
        // and both spellings have to match.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window_ = loadTestWindow(engine_,
                                 QStringLiteral("PlaybackSettingsScreen { anchors.fill: parent; model: testModel }"),
                                 GetParam(), 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // The sections from Speed & Pitch down come after the first frame.
        QQuickItem* lower = item(QStringLiteral("playbackSettingsLowerSections"));
        ASSERT_NE(lower, nullptr);
        // The container exists from the start, but its item property stays null until the lower
        // sections are built. Looking up one of their controls earlier would give null.
        ASSERT_TRUE(waitUntil([&] { return lower->property("item").value<QObject*>() != nullptr; }));
        window_->grabWindow(); // the form's layout takes them in
    }
    // Goes from the outside in: the window first, as its bindings read the model, then the model,
    // which was built from the graph's dependencies. Queued settings writes are drained before the
    // graph is disposed, so none is still running when its owner shuts down.
    void TearDown() override
    {
        window_.reset();
        model_.reset();
        runTask(graph_->settingsWrites().waitForAll());
        runTask(graph_->dispose());
    }
    // Searches the tree anew on each call and gives null when nothing has the name, which tests
    // use to prove that a section is not built yet.
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    // Read once, while SetUp builds the model's inputs. A derived fixture has to set it before
    // calling this SetUp.
    bool focusReplayGain_ = false;
    // True when the item and its ancestors up to the window's content item are visible. A missing
    // item never enters the loop and gives false. Scroll position plays no part: a control far
    // below the fold still counts as shown, which is why click() scrolls to it first.
    bool shown(const QString& name) const
    {
        for (QQuickItem* at = item(name); at; at = at->parentItem()) {
            if (!at->isVisible()) {
                return false;
            }
            if (at == window_->contentItem()) {
                return true;
            }
        }
        return false;
    }
    // Scrolls the nearest enclosing flickable so that the target's top edge lands at mid-height,
    // as far as the content allows. With a view 900 high and content 1500 high, the last offset is
    // 600: a target at y 1000 gives 550, one at 200 gives -250 and is held at 0, one at 1400 gives
    // 950 and is held at 600. Without a flickable above the target nothing moves.
    void reveal(QQuickItem* target)
    {
        for (QQuickItem* at = target->parentItem(); at; at = at->parentItem()) {
            if (at->inherits("QQuickFlickable")) {
                auto* content = at->property("contentItem").value<QQuickItem*>();
                const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
                // Content shorter than the view would give a negative limit, and std::clamp needs
                // its upper bound to be no less than its lower one.
                const qreal last = std::max(0.0, at->property("contentHeight").toReal() - at->height());
                at->setProperty("contentY", std::clamp(y - at->height() / 2, 0.0, last));
                return;
            }
        }
    }
    // Presses the middle of a named control with a real mouse event, so the control has to be
    // visible and inside the window. A failed wait ends this helper but not the test that called
    // it, so callers follow up with a check of the effect.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        reveal(item(name));
        // Rendering a frame settles the layout after the scroll. The centre computed below would
        // otherwise come from positions that are out of date.
        window_->grabWindow();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Reads through the repository and not from the model, so it shows what was really saved.
    AppSettingsModel stored() { return runTask(graph_->settingsRepository().loadSettings()); }

    FreshHome home_;
    SwitchableConnections connections_;
    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    // A settings store of the test's, for a graph that uses it.
    FailingReadSettingsStore settingsStore_;
    SecureCredentialStore credentials_{std::make_unique<InMemoryCredentialBackend>()};
    // Built from the two members above, so it must stay declared after them. It also comes before
    // graph_, because the retry test hands the graph a plain pointer to it and it has to outlive
    // that graph.
    SettingsRepository repository_{settingsStore_, credentials_};
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<PlaybackSettingsViewModel> model_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_P(PlaybackSettingsScreenQuickTest, SwitchesEditTheWorkingCopyAndOneSaveFollows)
{
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playbackSettingsScrobbleToggle")); }));
    EXPECT_EQ(item(QStringLiteral("playbackSettingsStatus"))->property("text").toString(),
              QStringLiteral("Changes save automatically"));
    click(QStringLiteral("playbackSettingsScrobbleToggle"));
    ASSERT_TRUE(waitUntil([&] { return !model_->workingCopy().scrobbleEnabled; }));
    click(QStringLiteral("playbackSettingsFullscreenLyrics"));
    ASSERT_TRUE(waitUntil([&] { return model_->workingCopy().fullscreenLyrics; }));
    // Both switches have changed in the working copy by now, yet the stored row still holds the
    // default: the save is waiting on the timer.
    EXPECT_TRUE(stored().scrobbleEnabled());
    // Makes the delayed save due at once. The write itself is asynchronous, hence the wait for the
    // write queue before the row is read.
    timers_->advance(420ms);
    runTask(graph_->settingsWrites().waitForAll());
    EXPECT_FALSE(stored().scrobbleEnabled());
    // The lyrics switch is kept where the playback page has always kept it.
    EXPECT_TRUE(stored().skipSilenceEnabled());

    // Gapless off hides the cross-fade block.
    EXPECT_TRUE(shown(QStringLiteral("playbackSettingsCrossfade")));
    click(QStringLiteral("playbackSettingsGapless"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("playbackSettingsCrossfade")); }));
    // Album Queue off hides Liked Queue.
    click(QStringLiteral("playbackSettingsAlbumQueue"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("playbackSettingsLikedQueue")); }));
    const QImage image = window_->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), GetParam());
}

TEST_P(PlaybackSettingsScreenQuickTest, PrefetchOffAsksAndCancelKeepsItOn)
{
    // Attached before the press, so the first request cannot be missed.
    QSignalSpy asked(model_.get(), &PlaybackSettingsViewModel::prefetchOffConfirmationRequested);
    click(QStringLiteral("playbackSettingsPrefetch"));
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }));
    QObject* dialog = nullptr;
    // The dialog is looked up again on each turn and the pointer kept, so the steps below can use
    // it once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] {
        dialog = window_->findChild<QObject*>(QStringLiteral("prefetchOffDialog"));
        return dialog && dialog->property("opened").toBool();
    }));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Turn off prefetching?"));
    QMetaObject::invokeMethod(dialog, "reject");
    // The dialog must be closed before the second press. If it were still open, the next wait for
    // "opened" would be met by the first question and prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    // Cancelling leaves the switch's value as it was; the same press followed by accept turns it
    // off below.
    EXPECT_TRUE(model_->workingCopy().prefetchNextOnMobileData);
    click(QStringLiteral("playbackSettingsPrefetch"));
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(waitUntil([&] { return !model_->workingCopy().prefetchNextOnMobileData; }));
}

TEST_P(PlaybackSettingsScreenQuickTest, TheExperimentalCardOpensAndResetRestoresTheDefaults)
{
    QQuickItem* card = item(QStringLiteral("playbackSettingsExperimental"));
    // Baseline for telling that the card has grown.
    const qreal collapsed = card->height();
    // Its body is built while collapsed, only not shown.
    ASSERT_NE(item(QStringLiteral("playbackSettingsMatchFlow")), nullptr);
    EXPECT_FALSE(shown(QStringLiteral("playbackSettingsMatchFlow")));
    reveal(card);
    window_->grabWindow();
    QQuickItem* list = item(QStringLiteral("playbackSettingsList"));
    // Taken after reveal() has scrolled to the card, so a later difference can come only from
    // opening it.
    const qreal scrolled = list->property("contentY").toReal();
    // Aims 20 pixels below the card's top edge, at its header. click() would press the middle of
    // the card and scroll once more, which would spoil the position just recorded.
    const QPointF header = card->mapToScene(QPointF(card->width() / 2, 20));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, header.toPoint());
    // Shows that the opening has begun, not that it is complete. The scroll position is compared
    // only after the body's factor has reached 1.0.
    ASSERT_TRUE(waitUntil([&] { return card->height() > collapsed + 40; }));
    // Fully open, the page stayed where it was: opening scrolls nothing.
    QQuickItem* body = item(QStringLiteral("playbackSettingsExperimentalBody"));
    ASSERT_TRUE(waitUntil([&] { return body->property("factor").toReal() == 1.0; }));
    window_->grabWindow();
    EXPECT_EQ(list->property("contentY").toReal(), scrolled);
    // With Match Flow on, its page opens from a row with the account-tree
    // icon and a chevron.
    if (!model_->workingCopy().matchFlow) {
        click(QStringLiteral("playbackSettingsMatchFlow"));
        ASSERT_TRUE(waitUntil([&] { return model_->workingCopy().matchFlow; }));
    }
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playbackSettingsManageMatchFlowsIcon")); }));
    EXPECT_EQ(item(QStringLiteral("playbackSettingsManageMatchFlowsIcon"))->property("name").toString(), QStringLiteral("account_tree"));
    EXPECT_TRUE(shown(QStringLiteral("playbackSettingsManageMatchFlowsChevron")));
    EXPECT_EQ(item(QStringLiteral("playbackSettingsManageMatchFlows"))->property("text").toString(), QStringLiteral("Manage Match Flows"));

    click(QStringLiteral("playbackSettingsScrobbleToggle"));
    ASSERT_TRUE(waitUntil([&] { return !model_->workingCopy().scrobbleEnabled; }));
    // Created just before the reset, so the count of one below belongs to the reset alone.
    QSignalSpy notices(model_.get(), &PlaybackSettingsViewModel::noticeRequested);
    click(QStringLiteral("playbackSettingsReset"));
    runTask(graph_->settingsWrites().waitForAll());
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Playback settings reset to defaults."));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("playbackSettingsReset"))->isEnabled(); }));
    // The switch was turned off a few steps earlier, so its being on again comes from the reset.
    EXPECT_TRUE(model_->workingCopy().scrobbleEnabled);
    EXPECT_TRUE(stored().scrobbleEnabled());
}

// Each loudness row has its title over its subtitle; the custom slider
// speaks its level with its sign and unit.
TEST_P(PlaybackSettingsScreenQuickTest, LoudnessRowsShowTitleAndSubtitleAndTheSliderSpeaksItsLevel)
{
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("loudness-quiet-title")); }));
    EXPECT_EQ(item(QStringLiteral("loudness-quiet-title"))->property("text").toString(), QStringLiteral("Quiet"));
    QQuickItem* subtitle = item(QStringLiteral("loudness-quiet-subtitle"));
    ASSERT_NE(subtitle, nullptr);
    // Only the ending is compared; whatever the subtitle puts before it is left open.
    EXPECT_TRUE(subtitle->property("text").toString().endsWith(QStringLiteral("ReplayGain reference level, most headroom")));
    // Scene y grows downwards, so the larger value means that the subtitle sits below the title.
    EXPECT_GT(subtitle->mapToScene(QPointF()).y(), item(QStringLiteral("loudness-quiet-title"))->mapToScene(QPointF()).y());
    click(QStringLiteral("loudness-custom"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("loudness-custom-slider")); }));
    // The formatter is a JavaScript function held in a property. Calling it directly checks the
    // spoken text without an accessibility client: 4.0 becomes "+4.0 dB", sign included.
    QJSValue speak = item(QStringLiteral("loudness-custom-slider"))->property("semanticFormatter").value<QJSValue>();
    ASSERT_TRUE(speak.isCallable());
    EXPECT_EQ(speak.call({4.0}).toString(), QStringLiteral("+4.0 dB"));
    window_->grabWindow();
}

TEST_P(PlaybackSettingsScreenQuickTest, TheUntaggedLevelIsTheAdjustmentRulerLinkedWhileAutomatic)
{
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("replayGainUntagged-ruler")); }));
    QQuickItem* ruler = item(QStringLiteral("replayGainUntagged-ruler"));
    ASSERT_TRUE(ruler->inherits("tarlo::AdjustmentRuler"));
    EXPECT_TRUE(item(QStringLiteral("replayGainUntagged-value"))->inherits("tarlo::TabularFigures")) << "tabular figures";
    QQuickItem* minus = item(QStringLiteral("replayGainUntagged-minus"));
    QQuickItem* plus = item(QStringLiteral("replayGainUntagged-plus"));
    // Automatic: the linked look, and nothing to move.
    EXPECT_TRUE(ruler->property("linked").toBool());
    EXPECT_FALSE(ruler->isEnabled());
    EXPECT_FALSE(minus->isEnabled());
    EXPECT_FALSE(plus->isEnabled());
    EXPECT_NEAR(ruler->property("value").toDouble(), -0.8, 1e-9) << "the automatic -8 dB over 10";
    EXPECT_EQ(ruler->property("valueLabel").toString(), QStringLiteral("-8 dB"));
    QString label;
    // The ruler counts in tens of decibels, so -0.85 must be labelled as ten times that, -8.5 dB.
    QMetaObject::invokeMethod(ruler, "tickLabel", Q_RETURN_ARG(QString, label), Q_ARG(double, -0.85));
    EXPECT_EQ(label, QStringLiteral("-8.5 dB")) << "its ticks read as levels";

    // It turns off once the library's level is known.
    ASSERT_TRUE(waitUntil([&] { return model_->automaticSwitchEnabled(); }));
    click(QStringLiteral("replayGainUntagged-automatic"));
    // An empty untaggedDb stands for automatic. Switching that off fills in a level of the user's
    // own, and the ruler and both buttons can then be used.
    ASSERT_TRUE(waitUntil([&] { return model_->workingCopy().untaggedDb.has_value(); }));
    EXPECT_FALSE(ruler->property("linked").toBool());
    EXPECT_TRUE(ruler->isEnabled());
    auto* stepper = plus->property("stepper").value<QObject*>();
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->property("tooltip").toString(), QStringLiteral("Increase by 1 dB"));

    // A press steps once and commits at its end.
    click(QStringLiteral("replayGainUntagged-plus"));
    // One step up from the automatic -8 gives -7, which also shows that the manual level started
    // from the automatic one.
    ASSERT_TRUE(waitUntil([&] { return model_->workingCopy().untaggedDb == std::optional<double>(-7.0); }));
    // A pending level would mean that the step was still a preview; here it has already reached
    // the working copy.
    EXPECT_FALSE(model_->pendingUntaggedDb().has_value());
    EXPECT_NEAR(ruler->property("value").toDouble(), -0.7, 1e-9);
    click(QStringLiteral("replayGainUntagged-minus"));
    click(QStringLiteral("replayGainUntagged-minus"));
    // Two steps down from -7. Each press has to count by itself, as a merged or lost one would
    // stop at -8.
    ASSERT_TRUE(waitUntil([&] { return model_->workingCopy().untaggedDb == std::optional<double>(-9.0); }));
    EXPECT_EQ(item(QStringLiteral("replayGainUntagged-value"))->property("text").toString(), QStringLiteral("-9 dB"));
}

// Settings that cannot be read: the shared error with Retry in place of the
// form; the retry reads again and the form comes.
TEST_P(PlaybackSettingsScreenQuickTest, APageThatCouldNotLoadReadsAgainFromItsRetry)
{
    // Takes down what SetUp built, in the same order as TearDown, because the failing store has to
    // be in place before a graph first reads its settings.
    window_.reset();
    model_.reset();
    runTask(graph_->settingsWrites().waitForAll());
    runTask(graph_->dispose());
    graph_.reset();
    settingsStore_.failReads = true;
    AppGraphOverrides overrides = graphOverrides(connections_);
    overrides.settingsRepository = &repository_;
    graph_ = std::make_unique<AppGraph>(overrides);
    // The counterpart of SetUp's wait for a model: this graph ends its first load with an error
    // instead.
    ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().error() != nullptr; }));
    model_ = std::make_unique<PlaybackSettingsViewModel>(playbackSettingsDepsOf(*graph_), PlaybackSettingsViewModel::Inputs{.timers = timers_});
    // The engine outlives both models, and its context still names the destroyed one. It has to be
    // pointed at the new model before a window is loaded.
    engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
    QString error;
    window_ = loadTestWindow(engine_, QStringLiteral("PlaybackSettingsScreen { anchors.fill: parent; model: testModel }"),
                             GetParam(), 900, QStringLiteral("#202020"), &error);
    ASSERT_NE(window_, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playbackSettingsLoadError")); }));
    EXPECT_EQ(item(QStringLiteral("playbackSettingsLoadErrorTitle"))->property("text").toString(),
              QStringLiteral("Could Not Load Playback Settings"));
    EXPECT_FALSE(shown(QStringLiteral("playbackSettingsList")));

    // Cleared before Retry is pressed, so the next read succeeds. Until then the page has to stay
    // on its error.
    settingsStore_.failReads = false;
    click(QStringLiteral("playbackSettingsLoadErrorRetry"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playbackSettingsList")); }));
    EXPECT_FALSE(shown(QStringLiteral("playbackSettingsLoadError")));
}

TEST_P(PlaybackSettingsScreenQuickTest, TheSectionsBelowTheFoldFollowTheFirstFrame)
{
    // Only the window is replaced; the model stays, already loaded, so the page can show its form
    // as soon as it is created.
    window_.reset();
    QString error;
    window_ = loadTestWindow(engine_,
                             QStringLiteral("Loader { objectName: \"pageLoader\"; anchors.fill: parent; active: false;"
                                            " sourceComponent: PlaybackSettingsScreen { model: testModel } }"),
                             GetParam(), 900, QStringLiteral("#202020"), &error);
    ASSERT_NE(window_, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // The loader creates the page inside this call, and no event loop turn passes before the two
    // checks below. They see the page as it is before its first frame: Gapless is there, Speed &
    // Pitch is not.
    item(QStringLiteral("pageLoader"))->setProperty("active", true);
    EXPECT_NE(item(QStringLiteral("playbackSettingsGapless")), nullptr);
    EXPECT_EQ(item(QStringLiteral("playbackSettingsSpeedPitch")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("playbackSettingsReset")) != nullptr; }));
    window_->grabWindow();
    QQuickItem* panel = item(QStringLiteral("playbackSettingsSpeedPitch"));
    ASSERT_NE(panel, nullptr);
    // 900 is the window's height, so the panel starts below what the first frame can show.
    // Building it later leaves no visible gap.
    EXPECT_GT(panel->mapToItem(item(QStringLiteral("playbackSettingsList")), QPointF()).y(), 900);
}

// Runs each test of this fixture at both window widths, a wide one and a narrow one.
INSTANTIATE_TEST_SUITE_P(Widths, PlaybackSettingsScreenQuickTest, ::testing::Values(1280, 800));

// Opened for the volume section: the list glides (it does not jump) until
// the "Volume" header sits near the top, once.
class PlaybackSettingsFocusQuickTest : public PlaybackSettingsScreenQuickTest {
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which copies the flag into the model's inputs and
        // loads the page.
        focusReplayGain_ = true;
        PlaybackSettingsScreenQuickTest::SetUp();
    }
};

TEST_P(PlaybackSettingsFocusQuickTest, TheVolumeHeaderIsScrolledNearTheTopWithAnAnimation)
{
    QQuickItem* list = item(QStringLiteral("playbackSettingsList"));
    // An animation is no visual item, so it is searched for among the window's objects and not
    // through item().
    QObject* animation = window_->findChild<QObject*>(QStringLiteral("playbackSettingsFocusScroll"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(animation, nullptr);
    QQuickItem* header = item(QStringLiteral("playbackSettingsVolumeHeader"));
    ASSERT_NE(header, nullptr);
    // Measured against the list's own frame, so the value falls as the list scrolls down and would
    // be negative once the header had left the top.
    const auto headerTop = [&] { return header->mapToItem(list, QPointF(0, 0)).y(); };
    // The glide ran from the top to where the header sits near the top
    // (0.02 of the height down when it started).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // An animation that has not started is not running either, so contentY above 0 is
            // needed to show that the glide took place. In a list 900 high the header has to rest
            // between 0 and 45, around a target of 18.
            return !animation->property("running").toBool() && list->property("contentY").toDouble() > 0
                && headerTop() >= 0 && headerTop() <= list->height() * 0.05;
        },
        10000))
        << "contentY " << list->property("contentY").toDouble() << " header " << headerTop() << " from "
        << animation->property("from").toDouble() << " to " << animation->property("to").toDouble() << " height "
        << list->height() << " contentHeight " << list->property("contentHeight").toDouble();
    // Starting at 0 and ending where the list now rests shows that the animation made the whole
    // move, with no jump before or after it.
    EXPECT_EQ(animation->property("from").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(animation->property("to").toDouble(), list->property("contentY").toDouble());
    EXPECT_EQ(animation->property("duration").toInt(), 260);
    // The animation is known here only as a QObject, so the spy takes the signal by its text.
    QSignalSpy running(animation, SIGNAL(runningChanged(bool)));
    // A later rebuild does not scroll again.
    list->setProperty("contentY", 0.0);
    // Makes the page take in the model's state again, as an ordinary change would, with the list
    // back at the top.
    emit model_->stateChanged();
    // A call queued by that rebuild would run before this one.
    bool flushed = false;
    QMetaObject::invokeMethod(
        window_.get(), [&] { flushed = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flushed; }, 10000));
    EXPECT_EQ(list->property("contentY").toDouble(), 0.0);
    // The position alone would not reveal a glide that had started without moving the list yet;
    // the count shows that none started.
    EXPECT_EQ(running.count(), 0);
}

// Tests belong to the fixture they name, so the base fixture's tests are not repeated here; the
// glide is checked at the wide size alone.
INSTANTIATE_TEST_SUITE_P(Desktop, PlaybackSettingsFocusQuickTest, ::testing::Values(1280));

} // namespace
} // namespace tarlo::test
