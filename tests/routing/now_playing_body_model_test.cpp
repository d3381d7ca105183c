// The now-playing body over the state graph with a publishing handler: the
// engine's cues turned into motion and feedback, the artwork swipe's
// commands, the panels with the back interceptor and the swipe, likes and
// mixes of remote items, the settings entries, and what the body releases
// when it goes.

#include "app/wiring/shell_wiring.h"
#include "common_widgets/tarlo_haptics.h"
#include "now_playing_test_ports.h"
#include "shell_test_wiring.h"
#include "providers/playback_state_cells.h"
#include "database/tarlo_database.h"
#include "routing/app_shell_desktop_player_bar.h"
#include "routing/app_shell_state.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "routing/shell_surface_states.h"
#include "shell_graph_fixture.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Only records the skip, like and repeat commands and publishes nothing in answer, so a test has
// to call publish or cue itself to play the engine's part. A press alone leaves the playback state
// as it was.
class CountingHandler : public test::PublishingHandler {
public:
    QCoro::Task<void> skipToNext() override
    {
        ++nexts;
        co_return;
    }
    QCoro::Task<void> skipToPrevious() override
    {
        ++previouses;
        co_return;
    }
    QCoro::Task<void> toggleCurrentLiked() override
    {
        ++likes;
        co_return;
    }
    QCoro::Task<void> setRepeatMode(RepeatModeValue mode) override
    {
        repeats << (mode == RepeatModeValue::one ? QStringLiteral("one") : mode == RepeatModeValue::all ? QStringLiteral("all") : QStringLiteral("none"));
        co_return;
    }
    // Emits the signal directly, with the sequence chosen by the caller. The tests pass the item
    // that is current when the cue is given, not the one playback is moving to.
    void cue(int sequence, TransportVisualIntent intent, std::optional<QString> itemId)
    {
        emit transportVisualCue(TransportVisualCue{sequence, intent, std::move(itemId)});
    }
    int nexts = 0;
    int previouses = 0;
    int likes = 0;
    QStringList repeats;
};

// Tests change mix in place and view() hands back whatever it holds at that moment. A reseed is
// noted in seeds and leaves mix untouched.
class FakeMix : public PreferredMixPort {
public:
    PreferredMixView view() const override { return mix; }
    // An empty optional means that it is not known whether the server can seed a mix, which is
    // different from a plain false.
    std::optional<bool> serverMixSeedAvailable(const QString&) const override { return std::nullopt; }
    QCoro::Task<void> reseedPreferredMix(QString songId) override
    {
        seeds << songId;
        co_return;
    }
    PreferredMixView mix;
    QStringList seeds;
};

// QList::value gives an empty string for an index outside the list, so a bad index yields an empty
// current id and not an assertion. The position and the playing flag keep their defaults.
PlaybackSnapshot queueAt(const QStringList& ids, int index)
{
    PlaybackSnapshot s;
    s.queueSongIds = ids;
    s.currentIndex = index;
    s.currentSongId = ids.value(index);
    s.duration = Micros(180'000'000);
    return s;
}

class NowPlayingBodyTest : public test::ShellGraphTest {
protected:
    void SetUp() override
    {
        ShellGraphTest::SetUp();
        counting_ = std::make_shared<CountingHandler>();
        // The base SetUp has to come first because graph_ is used here. The attach is run to its
        // end, so the handler is in place before a test publishes or presses anything.
        test::runTask(graph_->audioHandlerState().attach(counting_));
    }
    void releaseShell() override { body_.reset(); }

    // The default box of 1028 by 800 gives the split arrangement. Assigning over a live body_
    // would build the new model before destroying the old one, so a test that calls this more than
    // once resets body_ in between.
    void make(bool compactWide, double width = 1028, double height = 800)
    {
        NowPlayingBodyPorts ports = test::inertNowPlayingBodyPorts();
        ports.onClose = [this] { ++closes_; };
        // A non-null release marks the call the body makes as it goes. That call carries no
        // interceptor, so interceptor_ ends up empty. released_ is not set back to false within a
        // test.
        ports.setBackInterceptor = [this](std::optional<std::function<bool()>> interceptor, const void* release) {
            if (release) {
                released_ = true;
            }
            interceptor_ = std::move(interceptor);
        };
        ports.options.onCompactWideOverlayActiveChanged = [this](bool active) { overlayReports_ << active; };
        // The error flag is folded into the text, so one string comparison checks both the message
        // and its severity.
        ports.notify = [this](QString message, bool error) { notices_ << (error ? "error: " : "") + message; };
        ports.onFailure = [this](std::exception_ptr) { ++failures_; };
        ports.mix = &mix_;
        ports.overlays = &overlays_;
        ports.openAlbum = [this](QString albumId, QString album, QString artistId, QString artist) {
            albumOpens_ << QStringList{albumId, album, artistId, artist};
        };
        NowPlayingBodyModel::Config config;
        config.wide = true;
        config.compactWide = compactWide;
        body_ = std::make_unique<NowPlayingBodyModel>(nowPlayingBodyDepsOf(*graph_), config, std::move(ports));
        body_->setBox(width, height);
        QCoreApplication::processEvents();
    }

    void publish(const PlaybackSnapshot& snapshot)
    {
        counting_->publish(snapshot);
        // This waits for the graph's cell, not for the body, so a test that reads content
        // depending on further loading needs its own wait. A failed assertion here returns from
        // this helper only; the test goes on.
        ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value() == snapshot; }));
    }

    std::shared_ptr<CountingHandler> counting_;
    FakeMix mix_;
    // The ports hold plain addresses of mix_ and overlays_. Both are declared before body_ and so
    // outlive it.
    PlayerOverlayStack overlays_;
    // The ports' lambdas write to members declared below this one, which are destroyed before it.
    // The body reports on its way out, so it must already be reset, by the test or by
    // releaseShell, when the fixture is destroyed.
    std::unique_ptr<NowPlayingBodyModel> body_;
    int closes_ = 0;
    int failures_ = 0;
    bool released_ = false;
    std::optional<std::function<bool()>> interceptor_;
    QList<bool> overlayReports_;
    QStringList notices_;
    QList<QStringList> albumOpens_;
};

TEST_F(NowPlayingBodyTest, CuesDecideTheMotionOfTheNextChange)
{
    const QStringList ids{"a", "b", "c"};
    publish(queueAt(ids, 0));
    make(false);
    EXPECT_EQ(body_->artworkMotion(), TrackArtworkMotion::automatic);

    // A press of next: the cue comes first, then the new current item.
    body_->next();
    ASSERT_TRUE(waitUntil([&] { return counting_->nexts == 1; }));
    counting_->cue(1, TransportVisualIntent::next, QStringLiteral("a"));
    // The cue must be pending before the new item is published. Otherwise the change from "a" to
    // "b" would find no cue and count as automatic.
    ASSERT_TRUE(waitUntil([&] { return body_->pendingCue(); }));
    publish(queueAt(ids, 1));
    ASSERT_TRUE(waitUntil([&] { return body_->content().currentItemId == "b"; }));
    EXPECT_EQ(body_->artworkMotion(), TrackArtworkMotion::manual);
    EXPECT_EQ(body_->artworkSwitchDuration(), 220);
    EXPECT_EQ(body_->textSwitchDuration(), 300);
    EXPECT_FALSE(body_->pendingCue()) << "consumed by the change";

    // The track ends by itself.
    publish(queueAt(ids, 2));
    // The previous change used up the only cue, so going from "b" to "c" finds none. Artwork and
    // text then both take 160, against 220 and 300 for the pressed change.
    EXPECT_EQ(body_->artworkMotion(), TrackArtworkMotion::automatic);
    EXPECT_EQ(body_->artworkSwitchDuration(), 160);
    EXPECT_EQ(body_->textSwitchDuration(), 160);

    // An old sequence is ignored; a cue whose change never comes is dropped.
    counting_->cue(1, TransportVisualIntent::unavailableNext, QStringLiteral("c"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(body_->feedback().has_value());
    counting_->cue(2, TransportVisualIntent::previous, QStringLiteral("c"));
    ASSERT_TRUE(waitUntil([&] { return body_->pendingCue(); }));
    // No change is published here, so the cue can only go by expiring. The explicit 15 seconds
    // replaces the helper's own limit to leave room for that.
    EXPECT_TRUE(waitUntil([&] { return !body_->pendingCue(); }, 15s));
    // Going back from "c" to "b" matches the dropped cue's direction, yet the motion is automatic:
    // an expired cue has no say in a later change.
    publish(queueAt(ids, 1));
    EXPECT_EQ(body_->artworkMotion(), TrackArtworkMotion::automatic);

    body_->setReducedMotion(true);
    EXPECT_EQ(body_->artworkSwitchDuration(), 0);
    EXPECT_EQ(body_->textSwitchDuration(), 0);
}

TEST_F(NowPlayingBodyTest, TheLastTrackResistsASlowSwipeAndAFlingAsksTheEngine)
{
    publish(queueAt({"a", "b"}, 1));
    make(false);
    body_->artDragStart();
    for (int i = 0; i < 30; ++i) {
        body_->artDragUpdate(-10, 500);
    }
    // Thirty steps of -10 make -300 over a width of 500, which would be -0.6. With no next track
    // the value is held at -0.08.
    EXPECT_DOUBLE_EQ(body_->swipeValue(), -0.08);
    body_->artDragEnd(-300);
    EXPECT_EQ(body_->swipeValue(), 0);
    EXPECT_EQ(body_->swipeSettleMs(), 220);
    // Lets a command that was merely queued run first, so the zero below means that none was sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(counting_->nexts, 0) << "a slow swipe sends nothing";

    body_->artDragStart();
    // Only -10 of 500 is dragged, far too little to matter by distance. The release velocity of
    // -1200 is what makes this a fling, and the engine is asked although the body knows of no next
    // track.
    body_->artDragUpdate(-10, 500);
    body_->artDragEnd(-1200);
    ASSERT_TRUE(waitUntil([&] { return counting_->nexts == 1; }));
    EXPECT_EQ(body_->swipeSettleMs(), 120);

    // The engine answers that there is no next track.
    QSignalSpy feedback(body_.get(), &NowPlayingBodyModel::feedbackChanged);
    counting_->cue(7, TransportVisualIntent::unavailableNext, QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return body_->feedback().has_value(); }));
    EXPECT_EQ(body_->feedbackName(), QStringLiteral("unavailableNext"));
    EXPECT_EQ(body_->feedbackLabel(), QStringLiteral("No next track"));
    EXPECT_EQ(body_->feedbackSign(), -1);
    EXPECT_TRUE(waitUntil([&] { return !body_->feedback().has_value(); }));
    EXPECT_EQ(feedback.size(), 2);
}

TEST_F(NowPlayingBodyTest, PreviousSkipsUpToThreeSecondsAndRestartsAfter)
{
    PlaybackSnapshot second = queueAt({"a", "b"}, 1);
    // The two positions lie just either side of three seconds. Each case drags 20 steps of 20 over
    // a width of 400, a full width, so the expected values are limits: 0.28 where the track can
    // change and 0.08 where it would only restart.
    const struct {
        qint64 positionUs;
        double expected;
    } cases[] = {{2'900'000, 0.28}, {3'100'000, 0.08}};
    for (const auto& c : cases) {
        second.position = Micros(c.positionUs);
        publish(second);
        // The position the engine reported last decides.
        emit counting_->positionChanged(Micros(c.positionUs));
        ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playbackPosition().latest() == Micros(c.positionUs); }));
        make(false);
        body_->artDragStart();
        for (int i = 0; i < 20; ++i) {
            body_->artDragUpdate(20, 400);
        }
        EXPECT_DOUBLE_EQ(body_->swipeValue(), c.expected) << c.positionUs;
        body_->artDragEnd(1200);
        body_.reset();
    }
    // Both flings ask for previous; the engine decides skip or restart.
    ASSERT_TRUE(waitUntil([&] { return counting_->previouses == 2; }));
}

TEST_F(NowPlayingBodyTest, RadioHasNoSwipeAndStopsThroughTheEngine)
{
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station One"),
                                              QStringLiteral("http://127.0.0.1:9/stream")};
    // The title contains markup on purpose. The content must carry it through character for
    // character, as plain text.
    radio.radioStation->title = QStringLiteral("<img src='http://127.0.0.1:9/x'>");
    publish(radio);
    make(false);
    EXPECT_EQ(body_->content().title, QStringLiteral("<img src='http://127.0.0.1:9/x'>"));
    EXPECT_EQ(body_->content().album, QStringLiteral("LIVE"));
    EXPECT_FALSE(body_->content().swipeEnabled);
    // Three quarters of the width at a velocity of -2000 would be a clear fling on a song. The
    // later check of nexts comes after the stop has arrived, so a skip sent before it would have
    // been counted by then.
    body_->artDragUpdate(-300, 400);
    body_->artDragEnd(-2000);
    body_->stopRadio();
    ASSERT_TRUE(waitUntil([&] { return counting_->stops == 1; }));
    EXPECT_EQ(counting_->nexts, 0);
    // A failed stop reaches the shell's route.
    counting_->failStop = true;
    body_->stopRadio();
    EXPECT_TRUE(waitUntil([&] { return failures_ == 1; }));
}

TEST_F(NowPlayingBodyTest, RepeatCyclesThroughTheEngine)
{
    PlaybackSnapshot s = queueAt({"a"}, 0);
    const RepeatModeValue modes[] = {RepeatModeValue::none, RepeatModeValue::all, RepeatModeValue::one,
                                     RepeatModeValue::none};
    publish(s);
    make(false);
    for (RepeatModeValue mode : modes) {
        s.repeatMode = mode;
        // The handler only notes the request, so the mode has to be published for the next press
        // to start from it. The cycle is none to all, all to one, one to none, and the fourth
        // press shows it starting over.
        publish(s);
        body_->cycleRepeat();
    }
    ASSERT_TRUE(waitUntil([&] { return counting_->repeats.size() == 4; }));
    EXPECT_EQ(counting_->repeats, (QStringList{"all", "one", "none", "all"}));
}

TEST_F(NowPlayingBodyTest, SplitPanelsOpenAndCloseBySwipe)
{
    publish(queueAt({"a", "b"}, 0));
    make(false, 1028, 800);
    EXPECT_EQ(body_->arrangement(), NowPlayingArrangement::split);
    body_->wideDragStart();
    // Ten steps of -10 add up to -100, which opens the queue at zero velocity, so distance alone
    // is enough.
    for (int i = 0; i < 10; ++i) {
        body_->wideDragUpdate(-10);
    }
    body_->wideDragEnd(0);
    EXPECT_EQ(body_->widePanel(), WideNowPlayingPanel::queue);
    body_->wideDragStart();
    // A drag of 72 down closes the open panel and leaves the view itself alone. Only the next drag
    // down, with no panel left, collapses the view.
    body_->wideDragUpdate(72);
    body_->wideDragEnd(0);
    EXPECT_EQ(body_->widePanel(), WideNowPlayingPanel::none);
    body_->wideDragStart();
    body_->wideDragUpdate(80);
    body_->wideDragEnd(0);
    EXPECT_EQ(closes_, 1) << "a swipe down with no panel collapses the view";

    // The drag of -60 is too short to open the queue by itself, so the release velocity decides:
    // -400 opens it and -300 does not.
    const struct {
        double velocity;
        WideNowPlayingPanel panel;
    } releases[] = {{-400, WideNowPlayingPanel::queue}, {-300, WideNowPlayingPanel::none}};
    for (const auto& r : releases) {
        // Puts the panel back to none, since the first case leaves the queue open for the second.
        body_->rightPaneDismiss();
        body_->wideDragStart();
        body_->wideDragUpdate(-60);
        body_->wideDragEnd(r.velocity);
        EXPECT_EQ(body_->widePanel(), r.panel) << r.velocity;
    }

    // Narrowed to the single column: the open panel closes after the frame.
    body_->openWidePanel(WideNowPlayingPanel::settings);
    body_->setBox(900, 800);
    // The panel is still settings right after the resize because the close is deferred. Only the
    // wait below sees it go.
    EXPECT_EQ(body_->widePanel(), WideNowPlayingPanel::settings);
    EXPECT_TRUE(waitUntil([&] { return body_->widePanel() == WideNowPlayingPanel::none; }));
    // There a swipe up opens nothing.
    body_->wideDragStart();
    // Both the distance and the velocity here exceed those that opened the queue in the split
    // arrangement, so it is the single column that refuses.
    body_->wideDragUpdate(-150);
    body_->wideDragEnd(-1000);
    EXPECT_EQ(body_->widePanel(), WideNowPlayingPanel::none);
    // A report of false is allowed; what must not appear is true, at any point of the test.
    EXPECT_TRUE(overlayReports_.isEmpty() || !overlayReports_.contains(true)) << "not compact-wide";
}

TEST_F(NowPlayingBodyTest, CompactWideBackClosesThePanelOnce)
{
    publish(queueAt({"a"}, 0));
    // The overlay has to be open from the start, so that closeNowPlaying further down is a real
    // change for the body to react to.
    overlays_.openNowPlaying();
    make(true, 720, 405);
    EXPECT_EQ(body_->arrangement(), NowPlayingArrangement::compactWide);
    ASSERT_TRUE(interceptor_.has_value());
    EXPECT_TRUE(waitUntil([&] { return overlayReports_ == QList<bool>{false}; }));

    body_->showQueuePanel();
    EXPECT_EQ(body_->widePanel(), WideNowPlayingPanel::queue);
    EXPECT_EQ(overlayReports_.last(), true);
    // Back returns true for handled and only starts the dismissal. The panel stays in place until
    // overlaySheetDismissed tells the model that the sheet has gone, and a second back in between
    // is taken without starting anything new.
    EXPECT_TRUE((*interceptor_)());
    EXPECT_TRUE(body_->panelDismissing());
    EXPECT_TRUE((*interceptor_)()) << "still handled while closing";
    EXPECT_TRUE(body_->panelDismissing());
    body_->overlaySheetDismissed();
    EXPECT_EQ(body_->widePanel(), WideNowPlayingPanel::none);
    EXPECT_EQ(overlayReports_.last(), false);
    EXPECT_FALSE((*interceptor_)()) << "nothing left: the shell goes on";

    // The compact-wide page has no wide swipe of its own.
    body_->wideDragStart();
    body_->wideDragUpdate(-200);
    body_->wideDragEnd(-1000);
    EXPECT_EQ(body_->widePanel(), WideNowPlayingPanel::none);

    // Inline lyrics are closed by back too.
    body_->pressLyrics();
    EXPECT_TRUE(body_->inlineLyricsVisible());
    EXPECT_TRUE((*interceptor_)());
    EXPECT_FALSE(body_->inlineLyricsVisible());

    // The sheet collapses under an open panel: closed at once.
    body_->openWidePanel(WideNowPlayingPanel::settings);
    // Unlike back, this needs no overlaySheetDismissed: the panel goes straight to none and no
    // dismissal is left pending.
    overlays_.closeNowPlaying();
    EXPECT_EQ(body_->widePanel(), WideNowPlayingPanel::none);
    EXPECT_FALSE(body_->panelDismissing());

    // Going: the interceptor released, no overlay.
    body_->openWidePanel(WideNowPlayingPanel::queue);
    // The body goes with its queue panel open, so the last overlay report was true. It has to send
    // false on the way out, or the listener would go on believing that a panel covers the page.
    body_.reset();
    EXPECT_TRUE(released_);
    EXPECT_FALSE(interceptor_.has_value());
    EXPECT_EQ(overlayReports_.last(), false);
}

TEST_F(NowPlayingBodyTest, LateWorkAfterTheBodyWentIsDropped)
{
    publish(queueAt({"a", "b"}, 0));
    make(false);
    // Three pieces of work are left outstanding when the body is reset: the feedback for
    // restartCurrent, the pending next cue and the quick buttons' write.
    counting_->cue(3, TransportVisualIntent::restartCurrent, QStringLiteral("a"));
    counting_->cue(4, TransportVisualIntent::next, QStringLiteral("a"));
    body_->reportQuickButtonsInline(true);
    ASSERT_TRUE(waitUntil([&] { return body_->pendingCue(); }));
    body_.reset();
    // The timers and after-frame work of the gone body must not run.
    counting_->cue(5, TransportVisualIntent::unavailableNext, QStringLiteral("a"));
    publish(queueAt({"a", "b"}, 1));
    QCoreApplication::processEvents();
    // There is no result left to compare. The test passes when the late cue, the new snapshot and
    // the event pass run without touching the destroyed body.
    SUCCEED();
}

TEST_F(NowPlayingBodyTest, QuickButtonsAreWrittenAfterTheFrame)
{
    publish(queueAt({"a"}, 0));
    make(false);
    QSignalSpy changes(body_.get(), &NowPlayingBodyModel::quickButtonsInlineChanged);
    // A resize sweep reports many times within one frame.
    body_->reportQuickButtonsInline(true);
    body_->reportQuickButtonsInline(false);
    body_->reportQuickButtonsInline(true);
    EXPECT_FALSE(body_->quickButtonsInline()) << "never during the layout";
    ASSERT_TRUE(waitUntil([&] { return body_->quickButtonsInline(); }));
    // One more event pass gives any extra write from the three reports the chance to signal before
    // the count. The last value reported, true, is the one that lands.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(NowPlayingBodyTest, RemoteItemsAreRefusedWithANotice)
{
    mix_.mix.legacyInstantMix = true;
    // The "ext-" prefix of the id is what makes the item remote; no row is inserted for it.
    publish(queueAt({"ext-deezer-1"}, 0));
    make(false);
    EXPECT_TRUE(body_->content().remote);
    EXPECT_EQ(body_->content().likeTooltip, QStringLiteral("Like unavailable for remote songs"));
    body_->toggleLike();
    EXPECT_EQ(notices_, (QStringList{"error: Not available for remote tracks."}));
    EXPECT_TRUE(body_->mixButton().unavailable);
    body_->pressMix();
    EXPECT_EQ(notices_.last(), QStringLiteral("error: Instant Mix requires a locally scanned track."));
    // Refusals give their notice at once, but commands to the engine may be queued, so events are
    // run before the counts are checked to be zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(counting_->likes, 0);
    EXPECT_TRUE(mix_.seeds.isEmpty());

    // A server song: like through the engine, the mix seeded from it.
    publish(queueAt({"s1"}, 0));
    body_->toggleLike();
    body_->pressMix();
    ASSERT_TRUE(waitUntil([&] { return counting_->likes == 1 && mix_.seeds == QStringList{"s1"}; }));
    EXPECT_EQ(body_->mixButton().tooltip, QStringLiteral("Instant Mix"));

    // No current item: like and mix do nothing.
    publish(PlaybackSnapshot{});
    body_->toggleLike();
    body_->pressMix();
    EXPECT_FALSE(body_->mixButton().enabled);
    QCoreApplication::processEvents();
    EXPECT_EQ(counting_->likes, 1);
}

// The controls' feedback passes the user's gate by its category: a refused
// like, a like and an unlike, the repeat cycle; with likes and alerts
// turned off only the repeat's tick is left.
TEST_F(NowPlayingBodyTest, TheControlsFeedbackPassesTheHapticsGateByCategory)
{
    // The hook and the preferences belong to the whole process, not to the fixture. The destructor
    // puts both back even when the test returns early, so later tests do not call into a dead
    // recorder.
    struct Recorder {
        Recorder() { TarloHaptics::setPerformHook([this](Haptic kind, PlatformFeedback) { played.push_back(kind); }); }
        ~Recorder()
        {
            TarloHaptics::setPerformHook({});
            TarloHaptics::setPrefs(HapticsPrefs());
        }
        std::vector<Haptic> played;
    } recorder;
    publish(queueAt({"ext-deezer-1"}, 0));
    make(false);
    body_->toggleLike();
    PlaybackSnapshot song = queueAt({"s1"}, 0);
    publish(song);
    body_->toggleLike();
    // The handler does not change the state on a like, so the liked snapshot is published by hand.
    // That is what turns the next press into an unlike, with a tick in place of a confirm.
    song.liked = true;
    publish(song);
    body_->toggleLike();
    body_->cycleRepeat();
    EXPECT_EQ(recorder.played, (std::vector<Haptic>{Haptic::reject, Haptic::confirm, Haptic::tick, Haptic::tick}));

    recorder.played.clear();
    // The second argument is a mask of the categories turned off, here likes and alerts alone.
    TarloHaptics::setPrefs(HapticsPrefs(true, hapticCategoryBit(HapticCategory::likesAndAlerts)));
    body_->toggleLike();
    body_->cycleRepeat();
    EXPECT_EQ(recorder.played, (std::vector<Haptic>{Haptic::tick}));
}

// The song's playlist and download tiles close the sheet and hand their
// action to the screen; a remote song's "Download" only explains itself.
TEST_F(NowPlayingBodyTest, SongTilesHandTheirActionToTheScreen)
{
    test::runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'One'), ('ext-deezer-9', 'Outside')")));
    publish(queueAt({"s1"}, 0));
    make(false, 900, 800);
    ASSERT_TRUE(waitUntil([&] { return body_->content().currentItemId == QStringLiteral("s1"); }));
    // The current id can be there before the song's row has been read, so the download entry is
    // waited for separately.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(body_->settingsItems().begin(), body_->settingsItems().end(),
                           [](const NowPlayingSettingsItem& item) { return item.key == NowPlayingSetting::download; });
    }));
    QSignalSpy actions(body_.get(), &NowPlayingBodyModel::songActionRequested);
    // deleteDownload is pressed although nothing is downloaded: the model acts on the key it is
    // given, not on whether the entry is listed. takeFirst empties the spy, so each turn checks
    // only its own signal.
    for (NowPlayingSetting key :
         {NowPlayingSetting::addToPlaylist, NowPlayingSetting::download, NowPlayingSetting::deleteDownload}) {
        body_->pressSettings();
        ASSERT_TRUE(body_->settingsSheetOpen());
        body_->settingsItemPressed(key);
        EXPECT_FALSE(body_->settingsSheetOpen()) << int(key);
        ASSERT_FALSE(actions.isEmpty()) << int(key);
        EXPECT_EQ(actions.takeFirst(), (QVariantList{QVariant::fromValue(key), QStringLiteral("s1")}));
    }

    publish(queueAt({"ext-deezer-9"}, 0));
    ASSERT_TRUE(waitUntil([&] {
        // Requiring dimmed tells the remote song's entry from the one left over from "s1", which
        // has the same key.
        return std::any_of(body_->settingsItems().begin(), body_->settingsItems().end(),
                           [](const NowPlayingSettingsItem& item) { return item.key == NowPlayingSetting::download && item.dimmed; });
    }));
    body_->settingsItemPressed(NowPlayingSetting::download);
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_EQ(notices_.last(), QStringLiteral("error: Not available for remote tracks."));
}

// "Go to Album" hands over the row's album and its artist, so that an album
// known only by its name is looked up under the right artist.
TEST_F(NowPlayingBodyTest, GoToAlbumCarriesTheRowsArtist)
{
    test::runTask(graph_->database().execute(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'Ann')")));
    test::runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, album_name, artist_id, artist_name) "
                       "VALUES ('s1', 'One', 'Blue', 'ar1', 'Ann')")));
    publish(queueAt({"s1"}, 0));
    make(false, 900, 800);
    ASSERT_TRUE(waitUntil([&] { return body_->content().album == QStringLiteral("Blue"); }));
    body_->pressSettings();
    body_->settingsItemPressed(NowPlayingSetting::goToAlbum);
    EXPECT_FALSE(body_->settingsSheetOpen());
    ASSERT_EQ(albumOpens_.size(), 1);
    // The row has no album id, so the first field is empty. The name and the artist's id and name
    // are all there is to find the album by.
    EXPECT_EQ(albumOpens_.front(), (QStringList{QString(), QStringLiteral("Blue"), QStringLiteral("ar1"), QStringLiteral("Ann")}));
}

TEST_F(NowPlayingBodyTest, TheNextCoverIsPrewarmedOnceUnderACredentialFreeKey)
{
    signIn();
    for (int i = 1; i <= 5; ++i) {
        test::runTask(graph_->database().execute(
            QStringLiteral("INSERT INTO songs (id, title, cover_art) VALUES (?, ?, ?)"),
            {QStringLiteral("s%1").arg(i), QStringLiteral("Song %1").arg(i), QStringLiteral("c%1").arg(i)}));
    }
    QList<QPair<QUrl, QString>> downloads;
    AppShellPorts ports = test::inertShellPorts();
    // Every cover is reported as not cached, so a missing repeat comes from the model remembering
    // its last prewarmed item and not from a cache hit.
    ports.coverCached = [](QString) -> QCoro::Task<bool> { co_return false; };
    ports.downloadCover = [&downloads](QUrl address, QString key) -> QCoro::Task<void> {
        // Other sizes of the covers may be fetched as well; only the 768 ones are counted as
        // prewarming.
        if (key.endsWith(QStringLiteral(":768"))) {
            downloads.append({address, key});
        }
        co_return;
    };
    // The port's lambda refers to downloads, so the list is declared before the shell and outlives
    // it. owner comes after the shell and is destroyed first.
    AppShellState shell(appShellDepsOf(*graph_), shellPartsOf(*graph_), std::move(ports), test::shellSharedFor());
    QObject owner;
    NowPlayingBodyModel* body = shell.createNowPlayingBody(&owner, false, false);
    ASSERT_NE(body, nullptr);
    publish(queueAt({"s1", "s2", "s3"}, 0));
    ASSERT_TRUE(waitUntil([&] { return downloads.size() == 1; }));
    EXPECT_EQ(downloads.first().second, QStringLiteral("c2:768"));
    EXPECT_EQ(QUrlQuery(downloads.first().first).queryItemValue(QStringLiteral("id")), QStringLiteral("c2"));
    EXPECT_EQ(body->prewarmedNextItemId(), QStringLiteral("s2"));
    // The same next item after a queue change: not again. The last item: nothing.
    publish(queueAt({"s1", "s2", "s4"}, 0));
    publish(queueAt({"s1", "s2", "s4"}, 2));
    publish(queueAt({"s1", "s2", "s4", "s3"}, 2));
    ASSERT_TRUE(waitUntil([&] { return downloads.size() == 2; }));
    EXPECT_EQ(downloads.last().second, QStringLiteral("c3:768"));
    // A new next item is fetched once, and nothing else came before it.
    publish(queueAt({"s1", "s2", "s4", "s3", "s5"}, 3));
    // The wait accepts three or more so that the exact count below can fail on a surplus download
    // instead of hiding it.
    ASSERT_TRUE(waitUntil([&] { return downloads.size() >= 3; }));
    EXPECT_EQ(downloads.size(), 3);
    EXPECT_EQ(downloads.last().second, QStringLiteral("c5:768"));
}

TEST(NowPlayingSettingsItems, EntriesFollowTheSongAndTheTransportRow)
{
    SongsTableData song;
    song.id = QStringLiteral("s1");
    song.title = QStringLiteral("Song");
    song.albumName = QStringLiteral("Album");
    song.artistName = QStringLiteral("Artist");
    // The artist's id is cleared along with the names, since the goToArtist entry must be missing
    // for this song.
    SongsTableData bare = song;
    bare.albumName.reset();
    bare.artistName.reset();
    bare.artistId.reset();
    SongsTableData remote = song;
    remote.id = QStringLiteral("ext-1");
    // Turns the keys into their enum names, so a failed comparison prints readable entries in
    // their order.
    auto keys = [](const QList<NowPlayingSettingsItem>& items) {
        QStringList list;
        for (const NowPlayingSettingsItem& item : items) {
            list << QString::fromLatin1(QMetaEnum::fromType<NowPlayingSetting>().valueToKey(int(item.key)));
        }
        return list;
    };
    // The inputs are filled by position and must keep the struct's field order. The "no song" and
    // "equalizer card" rows differ only in the second flag, which swaps equalizerEntry for
    // eqQuickCard. Downloading and queued songs get neither download nor deleteDownload.
    const struct {
        const char* name;
        NowPlayingSettingsInputs inputs;
        QStringList expected;
    } cases[] = {
        {"no song", {std::nullopt, true, false, false, false, SongDownloadStatus::none},
         {"soundHeader", "playbackAdjustmentEntryPoint", "equalizerEntry"}},
        {"inline quick buttons", {song, false, true, true, false, SongDownloadStatus::none},
         {"rating", "lyrics", "trackInfo", "goToAlbum", "goToArtist", "addToPlaylist", "download"}},
        {"no album or artist", {bare, false, false, false, false, SongDownloadStatus::none},
         {"rating", "trackInfo", "addToPlaylist", "download"}},
        {"downloading", {song, false, false, false, false, SongDownloadStatus::downloading},
         {"rating", "trackInfo", "goToAlbum", "goToArtist", "addToPlaylist"}},
        {"queued", {song, false, false, false, false, SongDownloadStatus::queued},
         {"rating", "trackInfo", "goToAlbum", "goToArtist", "addToPlaylist"}},
        {"downloaded", {song, false, false, false, false, SongDownloadStatus::downloaded},
         {"rating", "trackInfo", "goToAlbum", "goToArtist", "addToPlaylist", "deleteDownload"}},
        {"equalizer card", {std::nullopt, true, true, false, false, SongDownloadStatus::none},
         {"soundHeader", "playbackAdjustmentEntryPoint", "eqQuickCard"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys(nowPlayingSettingsItemsFor(c.inputs)), c.expected) << c.name;
    }
    // A remote song's rating (with dimming) and download are drawn dimmed.
    const QList<NowPlayingSettingsItem> items =
        nowPlayingSettingsItemsFor({remote, false, false, false, true, SongDownloadStatus::none});
    // The first and last entries are the rating and the download, as in the lists above. The fifth
    // input, true only here, is what asks for the rating to be dimmed.
    EXPECT_TRUE(items.first().dimmed);
    EXPECT_TRUE(items.last().dimmed);
    EXPECT_TRUE(nowPlayingSettingsItemsFor({song, false, false, false, false, SongDownloadStatus::downloaded})
                    .last()
                    .error);
}

} // namespace
} // namespace tarlo
