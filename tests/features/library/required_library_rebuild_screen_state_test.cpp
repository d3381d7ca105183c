// The rebuild screen's state over a fake rebuild controller: texts by
// status, sync stage and sign-out step, the failure detail, the progress
// ring, the actions, the metered start and the one departure.

#include "features/library/presentation/required_library_rebuild_screen_state.h"

#include "support/task_runner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace tarlo {
namespace {

using Reason = RequiredLibraryRebuildReason;
using Status = RequiredLibraryRebuildStatus;
using Failure = RequiredLibraryRebuildFailure;
using MainAction = RequiredLibraryRebuildScreenState::MainAction;
using test::waitUntil;

// What the page reads, set by the test; the calls it makes, counted.
struct FakeRebuild {
    RequiredLibraryRebuildState state;
    LibrarySyncState sync;
    SessionTransition signOut = SessionTransition::idle;
    std::optional<bool> onboarding;
    int onboardingReads = 0;
    int mobileDataCalls = 0;
    int retryCalls = 0;
    int signOutCalls = 0;
    QStringList navigations;

    RequiredLibraryRebuildScreenState::Ports ports()
    {
        RequiredLibraryRebuildScreenState::Ports p{
            .rebuildState = [this] { return state; },
            .syncState = [this] { return sync; },
            .signOutProgress = [this] { return signOut; },
            .onboardingRequired = [this] {
                ++onboardingReads;
                return onboarding;
            },
            .startUsingMobileData = [this]() -> QCoro::Task<void> {
                ++mobileDataCalls;
                co_return;
            },
            .retry = [this]() -> QCoro::Task<void> {
                ++retryCalls;
                co_return;
            },
            .cancelAndSignOut = [this]() -> QCoro::Task<void> {
                ++signOutCalls;
                co_return;
            },
            .navigate = [this](const QString& location) { navigations << location; },
            .serverHost = [] { return QStringLiteral("music.home.arpa"); },
        };
        return p;
    }
};

class RebuildScreenTest : public ::testing::Test {
protected:
    std::unique_ptr<RequiredLibraryRebuildScreenState> open(RequiredLibraryRebuildScreenArguments arguments)
    {
        return std::make_unique<RequiredLibraryRebuildScreenState>(arguments, fake_.ports());
    }
    // Lets queued work (the departure after the frame) run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    void set(Status status)
    {
        fake_.state = RequiredLibraryRebuildState::of(status);
    }

    FakeRebuild fake_;
};

RequiredLibraryRebuildScreenArguments argumentsFor(Reason reason, bool metered = false, bool warmup = false)
{
    return {reason, metered, warmup};
}

TEST_F(RebuildScreenTest, StatusTextFollowsTheControllerStatus)
{
    struct Case {
        Status status;
        Reason reason;
        const char* text;
    };
    const Case cases[] = {
        {Status::idle, Reason::initialLogin, "Preparing library"},
        {Status::checkingNetwork, Reason::initialLogin, "Preparing library"},
        {Status::waitingForNetwork, Reason::initialLogin, "Connect to a network, then retry to continue setup."},
        {Status::waitingForMobileConsent, Reason::initialLogin,
         "Initial setup requires a full library download. Confirm to use this metered connection."},
        {Status::clearingCache, Reason::manualCacheReset, "Clearing library cache"},
        {Status::complete, Reason::initialLogin, "Library ready"},
        {Status::failed, Reason::initialLogin, "Your library could not be set up."},
        {Status::failed, Reason::manualCacheReset, "Library rebuild could not complete."},
        {Status::failed, Reason::cacheUpgrade, "Library rebuild could not complete."},
        {Status::failed, Reason::playbackRecovery, "Library rebuild could not complete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        set(c.status);
        // The sync stage and the sign-out step count only in their own status.
        fake_.sync.stage = LibrarySyncStage::fetchingSongs;
        fake_.signOut = SessionTransition::finishing;
        EXPECT_EQ(open(argumentsFor(c.reason))->statusText(), QString::fromUtf8(c.text));
    }
}

TEST_F(RebuildScreenTest, WhileSyncingTheStatusNamesTheSyncStage)
{
    struct Case {
        LibrarySyncStage stage;
        const char* text;
    };
    const Case cases[] = {
        {LibrarySyncStage::idle, "Preparing library"},
        {LibrarySyncStage::preparing, "Preparing library"},
        {LibrarySyncStage::completed, "Preparing library"},
        {LibrarySyncStage::fetchingArtists, "Getting artist index"},
        {LibrarySyncStage::fetchingSongs, "Getting song index"},
        {LibrarySyncStage::fetchingAlbums, "Syncing albums"},
        {LibrarySyncStage::persistingMetadata, "Syncing albums"},
        {LibrarySyncStage::collectingCandidate, "Syncing albums"},
        {LibrarySyncStage::fetchingStarred, "Syncing songs"},
        {LibrarySyncStage::fetchingPlaylists, "Syncing songs"},
        {LibrarySyncStage::validatingCandidate, "Finalizing library"},
        {LibrarySyncStage::applyingCandidate, "Finalizing library"},
        {LibrarySyncStage::cleaningCandidate, "Finalizing library"},
        {LibrarySyncStage::finalizing, "Finalizing library"},
    };
    set(Status::syncing);
    auto screen = open(argumentsFor(Reason::initialLogin));
    for (const Case& c : cases) {
        SCOPED_TRACE(syncEnumText(c.stage).toStdString());
        fake_.sync.stage = c.stage;
        screen->refresh();
        EXPECT_EQ(screen->statusText(), QString::fromUtf8(c.text));
    }
}

TEST_F(RebuildScreenTest, CancellingFollowsTheSignOutStepsAndDisablesSignOut)
{
    set(Status::syncing);
    auto screen = open(argumentsFor(Reason::initialLogin));
    EXPECT_EQ(screen->signOutText(), QStringLiteral("Cancel and Sign Out"));
    EXPECT_TRUE(screen->signOutEnabled());
    screen->signOut();
    EXPECT_EQ(fake_.signOutCalls, 1);

    set(Status::cancelling);
    struct Case {
        SessionTransition step;
        const char* text;
    };
    const Case cases[] = {
        {SessionTransition::idle, "Cancelling and signing out..."},
        {SessionTransition::stoppingSync, "Stopping sync\u2026"},
        {SessionTransition::clearingData, "Clearing data\u2026"},
        {SessionTransition::finishing, "Signing out\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake_.signOut = c.step;
        screen->refresh();
        EXPECT_EQ(screen->statusText(), QString::fromUtf8(c.text));
        EXPECT_FALSE(screen->signOutEnabled());
    }
    // A press while it is disabled asks for nothing more.
    screen->signOut();
    EXPECT_EQ(fake_.signOutCalls, 1);

    // A sign-out that did not take the user away: both buttons again.
    fake_.state = RequiredLibraryRebuildState::failed(Failure::signOutFailed);
    screen->refresh();
    EXPECT_TRUE(screen->signOutEnabled());
    EXPECT_EQ(screen->mainAction(), MainAction::retry);
    EXPECT_EQ(screen->failureDetail(), QStringLiteral("Signing out did not finish. Try again."));
}

TEST_F(RebuildScreenTest, FailureDetailPrefersTheSyncErrorAndShowsOnlyWhenFailed)
{
    struct Case {
        const char* name;
        RequiredLibraryRebuildState state;
        const char* detail;
    };
    const Case cases[] = {
        {"sync error", RequiredLibraryRebuildState::failed(Failure::incomplete, QStringLiteral("Server said <b>no</b>")),
         "Server said <b>no</b>"},
        {"incomplete without message", RequiredLibraryRebuildState::failed(Failure::incomplete), ""},
        {"cache reset", RequiredLibraryRebuildState::failed(Failure::cacheResetFailed),
         "The library cache could not be cleared."},
        {"renewal pending", RequiredLibraryRebuildState::failed(Failure::cacheRenewalPending),
         "The library cache still needs to be renewed."},
        {"sign-out", RequiredLibraryRebuildState::failed(Failure::signOutFailed),
         "Signing out did not finish. Try again."},
        // A message beside another failure still wins.
        {"message beside a failure", {Status::failed, Failure::cacheResetFailed, QStringLiteral("Disk full")},
         "Disk full"},
        {"message while syncing", {Status::syncing, std::nullopt, QStringLiteral("stale")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.state = c.state;
        EXPECT_EQ(open(argumentsFor(Reason::manualCacheReset))->failureDetail(), QString::fromUtf8(c.detail));
    }
}

TEST_F(RebuildScreenTest, TheSyncErrorIsShownWithoutServerOrCredentials)
{
    const char* const messages[] = {
        "Connection refused: http://ann:hunter2@music.home.arpa:4533/rest/ping.view?u=ann&p=hunter2",
        "Could not reach music.home.arpa (timed out)",
        "Socket error 192.168.1.20:4533",
    };
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        fake_.state = RequiredLibraryRebuildState::failed(Failure::incomplete, QString::fromUtf8(message));
        const QString detail = open(argumentsFor(Reason::manualCacheReset))->failureDetail();
        EXPECT_FALSE(detail.isEmpty());
        for (const char* secret : {"hunter2", "music.home.arpa", "192.168.1.20"}) {
            EXPECT_FALSE(detail.contains(QString::fromUtf8(secret))) << detail.toStdString();
        }
    }
}

TEST_F(RebuildScreenTest, RingIsDeterminateOnlyWhileSyncingWithKnownCounts)
{
    struct Case {
        const char* name;
        Status status;
        std::optional<qint64> processed;
        std::optional<qint64> total;
        bool determinate;
        double value;
        const char* accessible;
    };
    const Case cases[] = {
        {"no counts yet", Status::syncing, std::nullopt, std::nullopt, false, 0.0, ""},
        {"no total yet", Status::syncing, 10, std::nullopt, false, 0.0, ""},
        {"no processed yet", Status::syncing, std::nullopt, 800, false, 0.0, ""},
        {"total of 0", Status::syncing, 0, 0, false, 0.0, "0 / 0"},
        {"total of 1", Status::syncing, 0, 1, true, 0.0, "0 / 1"},
        {"quarter", Status::syncing, 200, 800, true, 0.25, "200 / 800"},
        {"1,200 of 800 is full", Status::syncing, 1200, 800, true, 1.0, "1200 / 800"},
        {"below zero is empty", Status::syncing, -5, 800, true, 0.0, "-5 / 800"},
        // Outside syncing the ring spins, the counts are still told.
        {"counts while finalizing", Status::complete, 800, 800, false, 0.0, "800 / 800"},
        {"counts while cancelling", Status::cancelling, 3, 9, false, 0.0, "3 / 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.status);
        fake_.sync.processed = c.processed;
        fake_.sync.total = c.total;
        auto screen = open(argumentsFor(Reason::playbackRecovery));
        EXPECT_EQ(screen->ringDeterminate(), c.determinate);
        EXPECT_DOUBLE_EQ(screen->ringValue(), c.value);
        EXPECT_EQ(screen->ringAccessibleValue(), QString::fromUtf8(c.accessible));
    }
}

TEST_F(RebuildScreenTest, MainActionAndItsCallsFollowTheStatus)
{
    struct Case {
        Status status;
        MainAction action;
        const char* text;
    };
    const Case cases[] = {
        {Status::idle, MainAction::none, ""},
        {Status::checkingNetwork, MainAction::none, ""},
        {Status::waitingForNetwork, MainAction::retry, "Retry"},
        {Status::waitingForMobileConsent, MainAction::useMobileData, "Sync Using Mobile Data"},
        {Status::clearingCache, MainAction::none, ""},
        {Status::syncing, MainAction::none, ""},
        {Status::cancelling, MainAction::none, ""},
        {Status::complete, MainAction::none, ""},
        {Status::failed, MainAction::retry, "Retry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.status).toStdString());
        set(c.status);
        fake_ = FakeRebuild{fake_.state};
        auto screen = open(argumentsFor(Reason::manualCacheReset));
        EXPECT_EQ(screen->mainAction(), c.action);
        EXPECT_EQ(screen->mainActionText(), QString::fromUtf8(c.text));
        // The page's button for the action: Retry retries, Sync Using
        // Mobile Data starts with mobile data; nothing else runs.
        if (c.action == MainAction::retry) {
            screen->retryNow();
        } else if (c.action == MainAction::useMobileData) {
            screen->useMobileData();
        }
        EXPECT_EQ(fake_.retryCalls, c.action == MainAction::retry ? 1 : 0);
        EXPECT_EQ(fake_.mobileDataCalls, c.action == MainAction::useMobileData ? 1 : 0);
    }
}

TEST_F(RebuildScreenTest, TitleExplanationAndSignOutNameFollowTheReason)
{
    const auto initial = open(argumentsFor(Reason::initialLogin));
    EXPECT_EQ(initial->title(), QStringLiteral("Building Your Library"));
    EXPECT_EQ(initial->explanation(), QStringLiteral("Tarlo is preparing this server for the first time."));
    EXPECT_EQ(initial->signOutText(), QStringLiteral("Cancel and Sign Out"));
    for (Reason reason : {Reason::manualCacheReset, Reason::cacheUpgrade, Reason::playbackRecovery}) {
        SCOPED_TRACE(toString(reason).toStdString());
        const auto screen = open(argumentsFor(reason));
        EXPECT_EQ(screen->title(), QStringLiteral("Rebuilding Your Library"));
        EXPECT_EQ(screen->explanation(),
                  QStringLiteral("Tarlo is clearing recoverable library data and downloading a fresh library. "
                                 "Your downloads are kept."));
        EXPECT_EQ(screen->signOutText(), QStringLiteral("Sign Out"));
    }
}

TEST_F(RebuildScreenTest, CompletionLeavesOnceForItsDestination)
{
    struct Case {
        const char* name;
        Reason reason;
        bool warmup;
        std::optional<bool> onboarding;
        const char* destination;
    };
    const Case cases[] = {
        {"onboarding due, warm-up", Reason::initialLogin, true, true, "/onboarding?homeWarmup=1"},
        {"onboarding due", Reason::initialLogin, false, true, "/onboarding"},
        {"onboarded", Reason::initialLogin, true, false, "/"},
        {"upgrade, onboarding due", Reason::cacheUpgrade, true, true, "/onboarding?homeWarmup=1"},
        {"upgrade, onboarded", Reason::cacheUpgrade, false, false, "/"},
        // These two never read the onboarding: never done still goes home.
        {"cache reset", Reason::manualCacheReset, true, true, "/"},
        {"cache reset, onboarding unknown", Reason::manualCacheReset, false, std::nullopt, "/"},
        {"playback recovery", Reason::playbackRecovery, true, true, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ = FakeRebuild{};
        fake_.onboarding = c.onboarding;
        set(Status::syncing);
        auto screen = open(argumentsFor(c.reason, false, c.warmup));
        set(Status::complete);
        screen->refresh();
        EXPECT_TRUE(screen->navigated());
        // After the frame, not inside the notification.
        EXPECT_TRUE(fake_.navigations.isEmpty());
        settle();
        EXPECT_EQ(fake_.navigations, QStringList{QString::fromUtf8(c.destination)});
        // More notifications and a status that goes back and returns: no second departure.
        screen->refresh();
        set(Status::syncing);
        screen->refresh();
        set(Status::complete);
        screen->refresh();
        settle();
        EXPECT_EQ(fake_.navigations.size(), 1);
        if (c.reason == Reason::manualCacheReset || c.reason == Reason::playbackRecovery) {
            EXPECT_EQ(fake_.onboardingReads, 0);
        }
    }
}

TEST_F(RebuildScreenTest, CompleteWithOnboardingUnknownWaitsForTheAnswer)
{
    set(Status::complete);
    auto screen = open(argumentsFor(Reason::initialLogin, false, true));
    settle();
    EXPECT_EQ(screen->statusText(), QStringLiteral("Library ready"));
    EXPECT_FALSE(screen->navigated());
    EXPECT_TRUE(fake_.navigations.isEmpty());

    fake_.onboarding = true;
    screen->refresh();
    ASSERT_TRUE(waitUntil([&] { return !fake_.navigations.isEmpty(); }));
    EXPECT_EQ(fake_.navigations, QStringList{QStringLiteral("/onboarding?homeWarmup=1")});
}

TEST_F(RebuildScreenTest, ThePageGoneBeforeTheFrameGoesNowhere)
{
    fake_.onboarding = false;
    set(Status::complete);
    auto screen = open(argumentsFor(Reason::initialLogin));
    EXPECT_TRUE(screen->navigated());
    screen.reset();
    settle();
    EXPECT_TRUE(fake_.navigations.isEmpty());
}

TEST_F(RebuildScreenTest, TheWarmupFlagOfALaterLocationIsTheOneUsed)
{
    // "/initial-sync" becomes "/initial-sync?homeWarmupEligible=1" once the
    // onboarding answer is known, on the same page.
    auto screen = open(argumentsFor(Reason::initialLogin, false, false));
    screen->setArguments(argumentsFor(Reason::initialLogin, true, true));
    EXPECT_TRUE(screen->arguments().homeWarmupEligible);
    EXPECT_FALSE(screen->arguments().metered); // counted at the start only
    fake_.onboarding = true;
    set(Status::complete);
    screen->refresh();
    ASSERT_TRUE(waitUntil([&] { return !fake_.navigations.isEmpty(); }));
    EXPECT_EQ(fake_.navigations, QStringList{QStringLiteral("/onboarding?homeWarmup=1")});
}

TEST_F(RebuildScreenTest, MeteredConsentStartsMobileDataOnceAfterTheFirstFrame)
{
    set(Status::waitingForMobileConsent);
    auto metered = open(argumentsFor(Reason::manualCacheReset, true));
    settle();
    EXPECT_EQ(fake_.mobileDataCalls, 0); // not before the frame
    metered->firstFrameShown();
    metered->firstFrameShown();
    EXPECT_EQ(fake_.mobileDataCalls, 1);

    fake_ = FakeRebuild{fake_.state};
    auto plain = open(argumentsFor(Reason::manualCacheReset, false));
    plain->firstFrameShown();
    EXPECT_EQ(fake_.mobileDataCalls, 0);
}

} // namespace
} // namespace tarlo
