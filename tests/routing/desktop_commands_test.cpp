// The rules behind the desktop commands, the quick search, the player
// surfaces and the preferred-mix callbacks, without a window.

#include "routing/app_shell_desktop_mini_player.h"
#include "routing/app_shell_desktop_player_bar.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/desktop_commands.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/shell_notices.h"
#include "routing/shell_preferred_mix.h"
#include "audio/player_interface/audio_errors.h"
#include "routing/shell_surface_states.h"
#include "support/task_runner.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// Exercises the rules under the desktop commands with plain values and small fakes; coroutines are
// run to their end by runTask. Stateless rules are checked from tables, while the quick search,
// the banner collapse and the mixes are driven step by step, so their assertions depend on the
// calls before them. FakeAdjustments stands for the playback side: it notes each requested speed
// before it decides, and takes it over only when accept is set, so a refused change can be told
// from one that was not asked for.
class FakeAdjustments : public PlaybackAdjustmentPort {
public:
    std::optional<PlaybackAdjustments> currentAdjustments() const override { return current; }
    SpeedRange speedRangeFor(const PlaybackAdjustments&) const override { return range; }
    QCoro::Task<bool> applyAdjustments(PlaybackAdjustments adjustments) override
    {
        applied << adjustments.speed;
        if (accept) {
            current = adjustments;
        }
        co_return accept;
    }
    QCoro::Task<void> flushPendingSave() override
    {
        ++flushes;
        co_return;
    }
    // Empty stands for adjustments that are not there yet; a nudge then has nothing to start from.
    std::optional<PlaybackAdjustments> current = PlaybackAdjustments{};
    SpeedRange range{0.5, 2.0};
    bool accept = true;
    QList<double> applied;
    int flushes = 0;
};

TEST(SpeedNudge, StepsClampsAndNamesTheLimits)
{
    // A limit is reported only when there is no room left. 1.95 plus 0.10 is cut to 2.0 and still
    // counts as changed; the next press, from 2.0, changes nothing, applies nothing and reports
    // the maximum.
    const struct {
        double speed;
        // In hundredths: 10 is a step of +0.10 and -10 of -0.10. No step means a reset to 1.0.
        std::optional<int> step;
        std::optional<SpeedNudgeResult> result;
        double after;
        // Expected number of applies, and of flushes too, since a change that was accepted is
        // saved at once.
        int applies;
    } cases[] = {
        {1.0, 10, SpeedNudgeResult::changed, 1.1, 1},
        {1.04, 10, SpeedNudgeResult::changed, 1.14, 1},   // each press moves by 0.10
        {1.95, 10, SpeedNudgeResult::changed, 2.0, 1},    // clamped to the top
        {2.0, 10, SpeedNudgeResult::maximumReached, 2.0, 0},
        {0.5, -10, SpeedNudgeResult::minimumReached, 0.5, 0},
        {1.0, std::nullopt, SpeedNudgeResult::changed, 1.0, 0}, // a reset at 1.0 still reports
        {1.5, std::nullopt, SpeedNudgeResult::changed, 1.0, 1},
    };
    for (const auto& c : cases) {
        FakeAdjustments adjustments;
        adjustments.current->speed = c.speed;
        EXPECT_EQ(runTask(nudgePlaybackSpeed(adjustments, c.step)), c.result) << c.speed;
        // 1.04 plus 0.10 need not be exactly 1.14 in binary, so the comparison allows for rounding
        // in the last places.
        EXPECT_DOUBLE_EQ(adjustments.current->speed, c.after) << c.speed;
        EXPECT_EQ(adjustments.applied.size(), c.applies) << c.speed;
        EXPECT_EQ(adjustments.flushes, c.applies) << c.speed;
    }

    FakeAdjustments refused;
    // The change is asked for but turned down, so there is no result that a notice could be made
    // from.
    refused.accept = false;
    EXPECT_EQ(runTask(nudgePlaybackSpeed(refused, 10)), std::nullopt) << "a refused apply shows nothing";
    FakeAdjustments loading;
    loading.current.reset();
    EXPECT_EQ(runTask(nudgePlaybackSpeed(loading, 10)), std::nullopt);
    // Tells this case from the refused one: both return nothing, but here no change was even
    // requested.
    EXPECT_TRUE(loading.applied.isEmpty());
}

TEST(SpeedNudge, NoticeTexts)
{
    EXPECT_EQ(speedNoticeText(SpeedNudgeResult::changed, 1.1), QStringLiteral("Playback speed 1.10×"));
    EXPECT_EQ(speedNoticeText(SpeedNudgeResult::changed, 1.0), QStringLiteral("Playback speed 1.00×"));
    // The mark stands where two decimals do not give the exact value: 1.006 is shown as 1.01,
    // while 1.1 is simply 1.10.
    EXPECT_EQ(speedNoticeText(SpeedNudgeResult::changed, 1.006), QStringLiteral("Playback speed ≈1.01×"));
    EXPECT_EQ(speedNoticeText(SpeedNudgeResult::maximumReached, 2.0), QStringLiteral("Maximum supported speed reached"));
    EXPECT_EQ(speedNoticeText(SpeedNudgeResult::minimumReached, 0.5), QStringLiteral("Minimum supported speed reached"));
    // Rounds to zero, so the minus sign goes and only the mark shows that the value is not quite
    // zero.
    EXPECT_EQ(formatSemitones(-0.001), QStringLiteral("≈0.00"));
    EXPECT_EQ(formatSemitones(1.5), QStringLiteral("+1.50"));
    EXPECT_EQ(formatSemitones(-1.5, true, true), QStringLiteral("-1.50"));
}

TEST(LibrarySectionCycle, WalksTheVisibleSectionsAndWraps)
{
    using S = LibrarySection;
    const QList<S> visible = {S::albums, S::artists, S::playlists};
    EXPECT_EQ(nextLibrarySection(visible, S::playlists), S::albums);
    EXPECT_EQ(nextLibrarySection(visible, S::albums), S::artists);
    EXPECT_EQ(nextLibrarySection(visible, S::genres), S::albums) << "a hidden section starts at the first";
    EXPECT_EQ(nextLibrarySection(visible, std::nullopt), S::albums);
    // With no visible section there is nowhere to go, so a caller has to reckon with an empty
    // result.
    EXPECT_EQ(nextLibrarySection({}, S::albums), std::nullopt);
}

TEST(GlobalKeyIds, ShiftedSymbolsCountAsTheirUnshiftedKey)
{
    // With Shift held, Qt reports the symbol, such as Key_Greater, and not the key under it. The
    // mapping folds both into one id, so a binding needs to name only the unshifted key.
    EXPECT_EQ(logical_keys::idForQtKey(Qt::Key_Greater), logical_keys::kPeriod);
    EXPECT_EQ(logical_keys::idForQtKey(Qt::Key_Less), logical_keys::kComma);
    EXPECT_EQ(logical_keys::idForQtKey(Qt::Key_Exclam), qint64('1'));
    EXPECT_EQ(logical_keys::idForQtKey(Qt::Key_Backtab), logical_keys::idForQtKey(Qt::Key_Tab));
    // The way back stays with the unshifted key.
    EXPECT_EQ(logical_keys::qtKeyForId(logical_keys::kPeriod), int(Qt::Key_Period));

    // Ctrl+Shift+Period is no speed key: the binding has no Shift.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier);
    const auto press = KeyPress::fromEvent(shifted, shifted.modifiers());
    ASSERT_TRUE(press.has_value());
    // The id already equals that of the period, so it is the Shift modifier alone that keeps this
    // press from matching.
    EXPECT_EQ(matchDesktopCommand(*press, true, true, defaultDesktopShortcutBindings()), std::nullopt);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(matchDesktopCommand(*KeyPress::fromEvent(plain, plain.modifiers()), true, true, defaultDesktopShortcutBindings()),
              DesktopCommandAction::speedUp);
}

TEST(QuickSearch, TabAndArrowsPickFiltersAndSubmissionTrims)
{
    SearchRequest search;
    QList<int> destinations;
    // The callback notes every branch that a submission opens, so the list shows both the target
    // and how often it was opened.
    QuickSearchController quick({nullptr, &search, [&](int branch) { destinations << branch; }});
    quick.show();
    EXPECT_TRUE(quick.isOpen());
    // Tab moves on by one, from 0 to 1 to 2, and Backtab returns to 1. With an empty field Left
    // does the same as Backtab: from 1 to 0 and then round to 5, the last filter.
    EXPECT_TRUE(quick.handleFieldKey(Qt::Key_Tab, false));
    EXPECT_TRUE(quick.handleFieldKey(Qt::Key_Tab, false));
    EXPECT_EQ(quick.selectedFilter(), 2);
    EXPECT_TRUE(quick.handleFieldKey(Qt::Key_Backtab, false));
    EXPECT_EQ(quick.selectedFilter(), 1);
    EXPECT_TRUE(quick.handleFieldKey(Qt::Key_Left, false));
    EXPECT_TRUE(quick.handleFieldKey(Qt::Key_Left, false));
    EXPECT_EQ(quick.selectedFilter(), 5) << "wraps from the first to Radio";
    quick.setQueryText(QStringLiteral("a"));
    // False hands the key back to the text field; had it been taken here, the caret could not
    // move.
    EXPECT_FALSE(quick.handleFieldKey(Qt::Key_Right, false)) << "with text the arrows move the caret";
    EXPECT_EQ(quick.selectedFilter(), 5);

    quick.setQueryText(QStringLiteral("  word  "));
    quick.submit();
    // Only the request gets the trimmed word. The field keeps its spaces, as the reopened search
    // shows below.
    EXPECT_EQ(search.query(), QStringLiteral("word"));
    EXPECT_EQ(search.filter(), SearchResultType::radio);
    EXPECT_FALSE(quick.isOpen());
    EXPECT_EQ(destinations, QList<int>{2});

    // Opening again: the old query stays, the filter starts afresh.
    quick.show();
    EXPECT_EQ(quick.queryText(), QStringLiteral("  word  "));
    EXPECT_EQ(quick.selectedFilter(), 0);
    // The flag decides what a submission without a query does to the filter, so it has to start
    // afresh along with the selection.
    EXPECT_FALSE(quick.explicitChoice());
    // An empty query without a choice clears the filter and keeps the query.
    quick.setQueryText(QStringLiteral("   "));
    quick.submit();
    // Blanks trim to nothing, and nothing does not overwrite the earlier query. The search page is
    // opened all the same, hence the second 2 below.
    EXPECT_EQ(search.query(), QStringLiteral("word"));
    EXPECT_EQ(search.filter(), std::nullopt);
    EXPECT_EQ(destinations, (QList<int>{2, 2}));
}

TEST(PlayerSurfaceRules, LikeBusyRepeatAndTimes)
{
    // No song at all does not count as unavailable; the id prefixes ext- and remote- do, and so
    // does the flag, even for an ordinary id.
    EXPECT_FALSE(isLikeUnavailable(std::nullopt, false));
    EXPECT_FALSE(isLikeUnavailable(QStringLiteral("s1"), false));
    EXPECT_TRUE(isLikeUnavailable(QStringLiteral("ext-1"), false));
    EXPECT_TRUE(isLikeUnavailable(QStringLiteral("remote-1"), false));
    EXPECT_TRUE(isLikeUnavailable(QStringLiteral("s1"), true));

    // The three modes form a ring, none to all to one, so repeated presses get back to the start.
    EXPECT_EQ(nextRepeatMode(RepeatModeValue::none), RepeatModeValue::all);
    EXPECT_EQ(nextRepeatMode(RepeatModeValue::all), RepeatModeValue::one);
    EXPECT_EQ(nextRepeatMode(RepeatModeValue::one), RepeatModeValue::none);
    EXPECT_EQ(repeatPresentationFor(RepeatModeValue::none).label, QStringLiteral("Repeat Off"));
    EXPECT_TRUE(repeatPresentationFor(RepeatModeValue::one).active);

    PlaybackSnapshot song;
    song.queueSongIds = {QStringLiteral("ext-1")};
    song.currentSongId = QStringLiteral("ext-1");
    song.playing = true;
    song.processingState = ProcessingState::buffering;
    EXPECT_TRUE(isPlayButtonBusy(false, song)) << "an outside song buffering while playing";
    song.processingState = ProcessingState::ready;
    EXPECT_FALSE(isPlayButtonBusy(false, song));
    // From here the song being loaded decides, not the current one: ext-1 stays current
    // throughout, yet ext-2 gives busy and s2 does not.
    song.isLoading = true;
    song.loadingSongId = QStringLiteral("ext-2");
    EXPECT_TRUE(isPlayButtonBusy(false, song)) << "loading another outside song";
    song.loadingSongId = QStringLiteral("s2");
    EXPECT_FALSE(isPlayButtonBusy(false, song)) << "loading a server song";
    PlaybackSnapshot radio = song;
    radio.radioStation = RadioStationMetadata{};
    // The copy still has its loading flag set and the first argument is true, but with a station
    // present the button is not busy.
    EXPECT_FALSE(isPlayButtonBusy(true, radio));
}

TEST(PlayerSurfaceRules, TheMiniPlayerContentBySize)
{
    // 680 by 360 is the smallest size with the full surface; 679 wide falls back to compact, and
    // 559 is too narrow even for that. The size is judged before the item: without one, 720 by 359
    // is undersized, not empty.
    const struct {
        bool hasItem;
        double width;
        double height;
        MiniPlayerContent content;
    } cases[] = {
        {true, 720, 405, MiniPlayerContent::nowPlaying}, {true, 679, 405, MiniPlayerContent::compact},
        // Below 360 high the window is too small for any surface.
        {true, 720, 339, MiniPlayerContent::undersized}, {true, 680, 360, MiniPlayerContent::nowPlaying},
        {false, 720, 405, MiniPlayerContent::empty},     {true, 559, 405, MiniPlayerContent::undersized},
        {false, 720, 359, MiniPlayerContent::undersized},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(miniPlayerContentFor(c.hasItem, c.width, c.height), c.content) << c.width << "x" << c.height;
    }
}

TEST(OfflineBannerCollapse, OnlyTheStepToNoRetryBannerCollapses)
{
    // Remembers the previous report, because the collapse hangs on the step from a retry banner to
    // none and not on the state itself.
    ShellOfflineBannerDismissed collapsed;
    for (int check = 1; check <= 3; ++check) {
        collapsed.onReachability(ServerReachabilityStatus::offline, true);
        EXPECT_FALSE(collapsed.value()) << check;
    }
    collapsed.onReachability(ServerReachabilityStatus::offline, false);
    EXPECT_TRUE(collapsed.value()) << "the fourth failure collapses";
    collapsed.expand();
    // The same report as before the expansion is no new step, so the user's choice holds.
    collapsed.onReachability(ServerReachabilityStatus::offline, false);
    EXPECT_FALSE(collapsed.value()) << "an expanded strip stays expanded";
    // Being online with the flag set again makes the next report without a retry banner a step
    // once more.
    collapsed.onReachability(ServerReachabilityStatus::online, true);
    collapsed.onReachability(ServerReachabilityStatus::offline, false);
    EXPECT_TRUE(collapsed.value()) << "after going online the step collapses again";
}

// Both mixes write to one log, so the order of stops and starts across the two can be checked.
// start() sets on at once, which is what a later toggle reads. The log is held by reference and
// has to outlive the mixes.
class RecordingMix : public MixNotifierPort {
public:
    explicit RecordingMix(QStringList& log, QString name)
        : log_(log)
        , name_(std::move(name))
    {
    }
    bool enabled() const override { return on; }
    QCoro::Task<void> start(QString seed) override
    {
        log_ << name_ + QStringLiteral(" start ") + seed;
        on = true;
        co_return;
    }
    void stop() override
    {
        log_ << name_ + QStringLiteral(" stop");
        on = false;
    }
    bool on = false;

private:
    QStringList& log_;
    QString name_;
};

TEST(PreferredMixCallbacks, TheToggleKeepsOneMixOfThePreferredKind)
{
    QStringList log;
    RecordingMix instant(log, QStringLiteral("instant"));
    RecordingMix vibes(log, QStringLiteral("vibes"));
    PreferredMixMode mode = PreferredMixMode::sameVibesLastFm;
    int inserted = 0;
    // mode and inserted are captured by reference, so changing the locals further down changes
    // what the ports answer.
    PreferredMixPorts ports{[&]() -> QCoro::Task<PreferredMixMode> { co_return mode; }, &instant, &vibes,
                            [&] { return inserted; }};

    runTask(togglePreferredMix(ports, QStringLiteral("s1")));
    runTask(togglePreferredMix(ports, QStringLiteral("s1")));
    // The other mix is stopped first, even if it never ran, so that two are not on together. The
    // first toggle finds vibes off and starts it, the second finds it on and stops it.
    EXPECT_EQ(log, (QStringList{"instant stop", "vibes start s1", "instant stop", "vibes stop"}));
    EXPECT_FALSE(instant.on);
    EXPECT_FALSE(vibes.on);

    // The start callback fails when nothing was queued, in either mode.
    EXPECT_THROW(runTask(startPreferredMix(ports, QStringLiteral("s2"))), PreferredMixStateError);
    mode = PreferredMixMode::legacyInstantMix;
    inserted = 3;
    // Drops the entries of the failed attempt, so the list below holds only the start of s3.
    log.clear();
    EXPECT_NO_THROW(runTask(startPreferredMix(ports, QStringLiteral("s3"))));
    EXPECT_EQ(log, (QStringList{"vibes stop", "instant start s3"}));
}

TEST(PreferredMixCallbacks, RestartStartsThePreferredMixAgainEvenWhenItRuns)
{
    QStringList log;
    RecordingMix instant(log, QStringLiteral("instant"));
    RecordingMix vibes(log, QStringLiteral("vibes"));
    PreferredMixPorts ports{[]() -> QCoro::Task<PreferredMixMode> { co_return PreferredMixMode::sameVibesDeezer; },
                            &instant, &vibes, [] { return 1; }};
    // The second round asks for the mix that is already running: a toggle would stop it, a restart
    // starts it again. The third passes another mode than the port reports, and the one passed in
    // decides.
    for (const auto mode : {PreferredMixMode::sameVibesDeezer, PreferredMixMode::sameVibesDeezer,
                            PreferredMixMode::legacyInstantMix}) {
        runTask(restartPreferredMix(ports, mode, QStringLiteral("s1")));
    }
    EXPECT_EQ(log, (QStringList{"instant stop", "vibes start s1", "instant stop", "vibes start s1", "vibes stop",
                                "instant start s1"}));
    EXPECT_TRUE(instant.on);
    EXPECT_FALSE(vibes.on);
}

TEST(ShellNoticeTexts, PlaybackErrorsAndMixResults)
{
    using R = PlaybackUnavailableReason;
    const struct {
        std::exception_ptr error;
        const char* message;
        // Whether the error opens the recovery sheet. Only the two start-up reasons do; they have
        // a message as well, for places that show text.
        bool sheet;
    } errors[] = {
        {std::make_exception_ptr(PlaybackUnavailableException(R::initializing)),
         "Playback is still initializing. Try again in a moment.", true},
        {std::make_exception_ptr(PlaybackUnavailableException(R::startupFailed)),
         "Playback is restarting. Try again in a moment.", true},
        {std::make_exception_ptr(PlaybackUnavailableException(R::unavailable)), "Playback is unavailable right now.",
         false},
        {std::make_exception_ptr(PlaybackSourceUnavailableException(QStringLiteral("gone"))),
         "Could not resolve an audio source. Check server session and connection.", false},
        {std::make_exception_ptr(std::runtime_error("boom")), "Playback action failed. Please try again.", false},
    };
    for (const auto& c : errors) {
        EXPECT_EQ(playbackErrorMessage(c.error), QString::fromUtf8(c.message));
        EXPECT_EQ(opensPlaybackRecoverySheet(c.error), c.sheet) << c.message;
    }

    using K = RecommendationMixKind;
    // The count comes in as text. "0" and a word that is no number both read as no tracks found,
    // so bad input never announces a started mix.
    EXPECT_EQ(mixStartedNoticeText(K::sameVibes, QStringLiteral("0")), QStringLiteral("No similar tracks found."));
    EXPECT_EQ(mixStartedNoticeText(K::sameVibes, QStringLiteral("many")), QStringLiteral("No similar tracks found."));
    // One track takes the singular, twelve the plural.
    EXPECT_EQ(mixStartedNoticeText(K::instantMix, QStringLiteral("1")),
              QStringLiteral("Instant Mix started — 1 similar track queued."));
    EXPECT_EQ(mixStartedNoticeText(K::sameVibes, QStringLiteral("12")),
              QStringLiteral("Same Vibes started — 12 similar tracks queued."));
    EXPECT_EQ(sameVibesErrorText(SameVibesErrorKind::invalidKey),
              QStringLiteral("Last.fm rejected the API key. Update it in Settings and retry."));
    EXPECT_EQ(instantMixErrorText(InstantMixErrorKind::unsupported), QStringLiteral("Your server doesn't support Instant Mix."));
}

} // namespace
} // namespace tarlo
