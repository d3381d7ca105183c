/*
 * Supplies the texts, progress ring and actions of the screen that is shown while the library is
 * rebuilt, and leaves that screen once the rebuild is complete. Rebuild, sync and sign-out states
 * are read through the ports on each call and are not cached, so the owner has to call refresh()
 * when one of them changes. refresh() emits changed and then checks whether it is time to
 * navigate. The user's actions start port tasks that run detached; their outcome is seen through
 * the states the ports report.
 */
#include "features/library/presentation/required_library_rebuild_screen_state.h"

#include "common/credential_redaction.h"

#include "common/detached_task.h"

#include <QTimer>

#include <algorithm>

namespace tarlo {

namespace {

using Status = RequiredLibraryRebuildStatus;
using Reason = RequiredLibraryRebuildReason;

// Several stages share one text, so the line on screen changes less often than the stage. The
// switch has no default, which lets the compiler warn about a stage that is not listed; idle,
// preparing and completed take the text at the end.
QString syncStageText(LibrarySyncStage stage)
{
    switch (stage) {
    case LibrarySyncStage::fetchingArtists:
        return QStringLiteral("Getting artist index");
    case LibrarySyncStage::fetchingSongs:
        return QStringLiteral("Getting song index");
    case LibrarySyncStage::fetchingAlbums:
    case LibrarySyncStage::persistingMetadata:
    case LibrarySyncStage::collectingCandidate:
        return QStringLiteral("Syncing albums");
    case LibrarySyncStage::fetchingStarred:
    case LibrarySyncStage::fetchingPlaylists:
        return QStringLiteral("Syncing songs");
    case LibrarySyncStage::validatingCandidate:
    case LibrarySyncStage::applyingCandidate:
    case LibrarySyncStage::cleaningCandidate:
    case LibrarySyncStage::finalizing:
        return QStringLiteral("Finalizing library");
    case LibrarySyncStage::idle:
    case LibrarySyncStage::preparing:
    case LibrarySyncStage::completed:
        break;
    }
    return QStringLiteral("Preparing library");
}

// Text for the sign-out step while the rebuild is being cancelled. The idle step, where none is
// under way, gets the general text at the end. The member function of the same name is a different
// thing: it labels the button.
QString signOutText(SessionTransition step)
{
    switch (step) {
    case SessionTransition::stoppingSync:
        return QStringLiteral("Stopping sync\u2026");
    case SessionTransition::clearingData:
        return QStringLiteral("Clearing data\u2026");
    case SessionTransition::finishing:
        return QStringLiteral("Signing out\u2026");
    case SessionTransition::idle:
        break;
    }
    return QStringLiteral("Cancelling and signing out...");
}

// For the other reasons the onboarding question is not asked and the screen leads to the home
// page.
bool leadsToOnboarding(Reason reason)
{
    return reason == Reason::initialLogin || reason == Reason::cacheUpgrade;
}

} // namespace

// The stage matters just while syncing and the sign-out step just while cancelling; the reason
// changes the failed text alone.
QString requiredLibraryRebuildStatusText(Reason reason, Status status, LibrarySyncStage stage,
                                         SessionTransition signOut)
{
    switch (status) {
    case Status::idle:
    case Status::checkingNetwork:
        return QStringLiteral("Preparing library");
    case Status::waitingForNetwork:
        return QStringLiteral("Connect to a network, then retry to continue setup.");
    case Status::waitingForMobileConsent:
        return QStringLiteral(
            "Initial setup requires a full library download. Confirm to use this metered connection.");
    case Status::clearingCache:
        return QStringLiteral("Clearing library cache");
    case Status::syncing:
        return syncStageText(stage);
    case Status::cancelling:
        return signOutText(signOut);
    case Status::complete:
        return QStringLiteral("Library ready");
    case Status::failed:
        return reason == Reason::initialLogin ? QStringLiteral("Your library could not be set up.")
                                              : QStringLiteral("Library rebuild could not complete.");
    }
    return QStringLiteral("Preparing library");
}

// An empty result means that the onboarding answer is not known yet and the caller must wait,
// which differs from false, a known answer that leads to "/". The warm-up flag counts only when
// onboarding is required.
std::optional<QString> requiredLibraryRebuildDestination(std::optional<bool> onboardingRequired,
                                                         bool homeWarmupEligible)
{
    if (!onboardingRequired) {
        return std::nullopt;
    }
    if (!*onboardingRequired) {
        return QStringLiteral("/");
    }
    return homeWarmupEligible ? QStringLiteral("/onboarding?homeWarmup=1") : QStringLiteral("/onboarding");
}

// The check at the end reads both arguments_ and ports_, so it must stay after their
// initialisation. Navigation itself is put off to the event loop and does not happen inside the
// constructor.
RequiredLibraryRebuildScreenState::RequiredLibraryRebuildScreenState(RequiredLibraryRebuildScreenArguments arguments,
                                                                     Ports ports, QObject* parent)
    : QObject(parent)
    , arguments_(arguments)
    , ports_(std::move(ports))
{
    // A page opened on a finished rebuild leaves as well.
    leaveIfComplete();
}

RequiredLibraryRebuildScreenState::~RequiredLibraryRebuildScreenState() = default;

void RequiredLibraryRebuildScreenState::setArguments(RequiredLibraryRebuildScreenArguments arguments)
{
    // The metered flag stays as the page was opened with it. It is copied over before the
    // comparison, so new arguments that differ in this flag alone cause no refresh.
    arguments.metered = arguments_.metered;
    if (arguments == arguments_) {
        return;
    }
    arguments_ = arguments;
    refresh();
}

RequiredLibraryRebuildState RequiredLibraryRebuildScreenState::rebuild() const
{
    return ports_.rebuildState();
}

// Reasons that skip onboarding answer false without asking the port. For the others the port's
// answer is passed on, and it may still be empty.
std::optional<bool> RequiredLibraryRebuildScreenState::onboardingRequired() const
{
    if (!leadsToOnboarding(arguments_.reason)) {
        return false;
    }
    return ports_.onboardingRequired();
}

QString RequiredLibraryRebuildScreenState::title() const
{
    return arguments_.reason == Reason::initialLogin ? QStringLiteral("Building Your Library")
                                                     : QStringLiteral("Rebuilding Your Library");
}

QString RequiredLibraryRebuildScreenState::explanation() const
{
    return arguments_.reason == Reason::initialLogin
               ? QStringLiteral("Tarlo is preparing this server for the first time.")
               : QStringLiteral("Tarlo is clearing recoverable library data and downloading a fresh library. "
                                "Your downloads are kept.");
}

QString RequiredLibraryRebuildScreenState::statusText() const
{
    const RequiredLibraryRebuildState state = rebuild();
    // The sync state is read just while the rebuild is syncing, and the sign-out step just while
    // it is cancelling; otherwise idle is passed in, so a stage left from elsewhere cannot reach
    // the text.
    const LibrarySyncStage stage =
        state.status == Status::syncing ? ports_.syncState().stage : LibrarySyncStage::idle;
    const SessionTransition step =
        state.status == Status::cancelling ? ports_.signOutProgress() : SessionTransition::idle;
    return requiredLibraryRebuildStatusText(arguments_.reason, state.status, stage, step);
}

QString RequiredLibraryRebuildScreenState::failureDetail() const
{
    const RequiredLibraryRebuildState state = rebuild();
    if (state.status != Status::failed) {
        return {};
    }
    // The sync's own error says more than the failure's kind; it may name
    // the server, its address or a credential, so it is shown redacted.
    if (state.message && !state.message->isEmpty()) {
        return redactForExport(*state.message, ports_.serverHost());
    }
    if (!state.failure) {
        return {};
    }
    switch (*state.failure) {
    case RequiredLibraryRebuildFailure::cacheResetFailed:
        return QStringLiteral("The library cache could not be cleared.");
    case RequiredLibraryRebuildFailure::cacheRenewalPending:
        return QStringLiteral("The library cache still needs to be renewed.");
    case RequiredLibraryRebuildFailure::signOutFailed:
        return QStringLiteral("Signing out did not finish. Try again.");
    // This kind adds nothing to the status text, so the detail stays empty.
    case RequiredLibraryRebuildFailure::incomplete:
        break;
    }
    return {};
}

// Needs both counts and a total of at least 1, which is also what makes the division in ringValue
// valid. Without them the ring is shown as indeterminate.
bool RequiredLibraryRebuildScreenState::ringDeterminate() const
{
    if (rebuild().status != Status::syncing) {
        return false;
    }
    const LibrarySyncState sync = ports_.syncState();
    return sync.total && *sync.total >= 1 && sync.processed;
}

double RequiredLibraryRebuildScreenState::ringValue() const
{
    if (!ringDeterminate()) {
        return 0.0;
    }
    const LibrarySyncState sync = ports_.syncState();
    // Both values are present because ringDeterminate() has tested them. 30 of 120 gives 0.25, and
    // 130 of 120 is held at 1.0.
    return std::clamp(double(*sync.processed) / double(*sync.total), 0.0, 1.0);
}

QString RequiredLibraryRebuildScreenState::ringAccessibleValue() const
{
    const LibrarySyncState sync = ports_.syncState();
    if (!sync.processed || !sync.total) {
        return {};
    }
    // Gives the bare counts, such as "30 / 120", without the clamping used for the ring.
    return QString::number(*sync.processed) + QStringLiteral(" / ") + QString::number(*sync.total);
}

RequiredLibraryRebuildScreenState::MainAction RequiredLibraryRebuildScreenState::mainAction() const
{
    // Statuses that go on by themselves offer no button. Waiting for a network does offer retry,
    // in line with its status text, which asks the user to retry once connected.
    switch (rebuild().status) {
    case Status::waitingForMobileConsent:
        return MainAction::useMobileData;
    case Status::failed:
    case Status::waitingForNetwork:
        return MainAction::retry;
    default:
        return MainAction::none;
    }
}

QString RequiredLibraryRebuildScreenState::mainActionText() const
{
    // Derived from mainAction(), so the label cannot drift from the action offered.
    switch (mainAction()) {
    case MainAction::useMobileData:
        return QStringLiteral("Sync Using Mobile Data");
    case MainAction::retry:
        return QStringLiteral("Retry");
    case MainAction::none:
        break;
    }
    return {};
}

QString RequiredLibraryRebuildScreenState::signOutText() const
{
    return arguments_.reason == Reason::initialLogin ? QStringLiteral("Cancel and Sign Out")
                                                     : QStringLiteral("Sign Out");
}

bool RequiredLibraryRebuildScreenState::signOutEnabled() const
{
    return rebuild().status != Status::cancelling;
}

// The owner's entry point after a change in a port's state. The properties are announced first, so
// the final status can be shown before the page leaves.
void RequiredLibraryRebuildScreenState::refresh()
{
    emit changed();
    leaveIfComplete();
}

// Runs on each refresh but navigates at most once.
void RequiredLibraryRebuildScreenState::leaveIfComplete()
{
    if (navigated_ || rebuild().status != Status::complete) {
        return;
    }
    const std::optional<QString> target =
        requiredLibraryRebuildDestination(onboardingRequired(), arguments_.homeWarmupEligible);
    if (!target) {
        // navigated_ is still false here, so the next refresh tries again.
        return; // waits for the onboarding answer
    }
    // Set before the timer fires: further refreshes in the meantime would otherwise each queue a
    // navigation of their own.
    navigated_ = true;
    // After the frame, and only while the page is still there.
    QTimer::singleShot(0, this, [this, location = *target] {
        ports_.navigate(location);
    });
}

void RequiredLibraryRebuildScreenState::firstFrameShown()
{
    // exchange returns the old value, so the first call goes on and later ones return here. A page
    // opened with the metered flag then starts the rebuild over mobile data without a further tap.
    if (std::exchange(firstFrame_, true)) {
        return;
    }
    if (arguments_.metered) {
        call(ports_.startUsingMobileData, "Rebuild with mobile data");
    }
}

void RequiredLibraryRebuildScreenState::useMobileData()
{
    call(ports_.startUsingMobileData, "Rebuild with mobile data");
}

void RequiredLibraryRebuildScreenState::retryNow()
{
    call(ports_.retry, "Rebuild retry");
}

void RequiredLibraryRebuildScreenState::signOut()
{
    // Checked here as well as on the button, so a second call while cancelling does not start
    // another sign-out.
    if (!signOutEnabled()) {
        return;
    }
    call(ports_.cancelAndSignOut, "Rebuild cancel and sign-out");
}

// Calls the port at once to get its task, then lets the task run without anyone awaiting it; the
// name goes along as a label. The callers therefore return before the work is done.
void RequiredLibraryRebuildScreenState::call(const RequiredHook<QCoro::Task<void>()>& action, const char* what)
{
    launchDetached(action(), QString::fromLatin1(what));
}

} // namespace tarlo
