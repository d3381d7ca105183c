/*
 * Drives the four-step setup flow: edits go into a pending copy of the settings, and the finish
 * writes that copy against the snapshot taken at the start. takeStoredSettings must run first,
 * since changePending and finish do nothing without a pending copy. Continue and Back move the
 * step, while a confirmed skip jumps to the integrations step or, when already there, ends the
 * flow. The two finishing coroutines share saving_ as their lock and watch alive_, because the
 * model may be destroyed while they wait. State changes are announced through changed(), which
 * also refreshes the accent chips.
 */
#include "features/onboarding/presentation/onboarding_screen.h"

#include "common/detached_task.h"
#include "common/ordered_json.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/integrations/domain/integration_feature.h"
#include "providers/setup_highlights_provider.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace tarlo {

namespace {

// Steps count from 0, so step 3 reads "Step 4 of 4". The literal 4 in the progress texts and the
// list of step titles have to change along with this.
constexpr int kLastStep = 3;
constexpr double kScrollHintSlack = 24;
// The order the integration switches are written in.
constexpr IntegrationService kIntegrationServices[] = {
    IntegrationService::deezer,  IntegrationService::lastFm,  IntegrationService::listenBrainz,
    IntegrationService::lrclib,  IntegrationService::updates, IntegrationService::autoEq,
    IntegrationService::radioMetadata, IntegrationService::serverLinkedArtwork};

// Despite the name nothing is checked online: a key from the build, or a stored one that is not
// just spaces, is enough.
bool lastFmVerified(const AppSettingsModel& settings)
{
    return !QString::fromLatin1(kBuildLastFmApiKey).isEmpty()
           || !settings.lastFmApiKey().value_or(QString()).trimmed().isEmpty();
}

} // namespace

QCoro::Task<void> onboardingPauseBeforeLeaving()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(260));
}

// The keyboard inset is added to the bottom padding. A 500 x 800 window with an inset of 300 is
// compact, so it gets top padding 0, bottom padding 300 and no chrome; at 1000 x 800 the same
// inset gives 20, 316 and visible chrome.
OnboardingLayout onboardingLayoutFor(double width, double height, double keyboardInset)
{
    OnboardingLayout layout;
    layout.compact = width < 600 || height < 700;
    layout.keyboardOpen = keyboardInset > 0;
    layout.keyboardCompact = layout.compact && layout.keyboardOpen;
    layout.narrow = width < 600;
    layout.maxContentWidth = layout.compact ? 760 : 900;
    layout.topPadding = layout.keyboardCompact ? 0 : 20;
    layout.bottomPadding = layout.keyboardOpen ? keyboardInset + (layout.keyboardCompact ? 0 : 16) : 24;
    layout.chromeVisible = !layout.keyboardCompact;
    return layout;
}

// The comparison is strict: with an extent of 500, offset 476 leaves exactly 24 and gives false,
// while offset 475 gives true.
bool onboardingStepHasMoreBelow(double maxScrollExtent, double offset)
{
    return maxScrollExtent - offset > kScrollHintSlack;
}

// An open keyboard or a step area under 120 high also hides the hint, however much is left to
// scroll.
bool onboardingScrollHintVisible(int step, bool hasMoreBelow, double keyboardInset, double stepAreaHeight)
{
    return step != 2 && step >= 0 && step <= kLastStep && hasMoreBelow && keyboardInset == 0 && stepAreaHeight >= 120;
}

OnboardingScreenModel::OnboardingScreenModel(OnboardingSaveServices services, bool review, bool homeWarmup,
                                             QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , review_(review)
    , homeWarmup_(homeWarmup)
{
    // The chips follow the pending seed and the custom colours.
    connect(this, &OnboardingScreenModel::changed, this, &OnboardingScreenModel::refreshAccentGrid);
}

// Closes a running warm-up session. alive_ is released after this body with the other members,
// which is how suspended finishes learn that the model is gone.
OnboardingScreenModel::~OnboardingScreenModel()
{
    stopHomeWarmup();
}

void OnboardingScreenModel::takeStoredSettings(const AppSettingsModel& stored, std::optional<bool> onboardingRequired,
                                               const QList<qint64>& customPresets)
{
    // An unknown gate must not set initialised_, or the later call that brings the answer would be
    // ignored.
    if (initialised_ || !onboardingRequired) {
        return;
    }
    initialised_ = true;
    requiredAtStart_ = onboardingRequired;
    // Kept beside pending_ as the base for the finish, which hands both to the repository and
    // compares them field by field for the integrations.
    initialSettings_ = stored;
    pending_ = stored;
    // From the same snapshot as the start values: a list that had not
    // arrived yet would wipe the stored colours on the finish.
    customPresets_ = customPresets;
    initialCustomPresets_ = customPresets;
    lastFmKey_ = stored.lastFmApiKey().value_or(QString());
    emit changed();
    refreshPreviewTheme();
    if (services_.checks.credentials) {
        launchDetached(fillListenBrainzToken(), QStringLiteral("onboarding token read"));
    }
}

QCoro::Task<void> OnboardingScreenModel::fillListenBrainzToken()
{
    // The read can outlast the model, so after the co_await members are reached only through this
    // guarded pointer.
    QPointer<OnboardingScreenModel> self(this);
    const ExternalScrobbleCredentialStore* credentials = services_.checks.credentials;
    std::optional<QString> token;
    try {
        token = co_await credentials->readListenBrainzToken();
    } catch (const CredentialReadException&) {
        // The field starts empty.
        co_return;
    }
    if (self && token) {
        self->listenBrainzToken_ = *token;
        emit self->changed();
    }
}

void OnboardingScreenModel::setLoadFailed(bool failed)
{
    // The raw flag is compared here, whereas loadFailed() also turns false as soon as the settings
    // have been taken.
    if (failed != loadFailed_) {
        loadFailed_ = failed;
        emit changed();
    }
}

QString OnboardingScreenModel::loadErrorText() const
{
    return QStringLiteral("Could not load your settings.");
}

void OnboardingScreenModel::retryLoad()
{
    setLoadFailed(false);
    services_.retryLoad();
}

void OnboardingScreenModel::skipUnloaded()
{
    launchDetached(finishUnloaded(), QStringLiteral("onboarding skip"));
}

QCoro::Task<void> OnboardingScreenModel::finishUnloaded()
{
    // Once settings have been taken the normal finish applies, so this path is refused, as is a
    // second press during a save.
    if (initialised_ || saving_) {
        co_return;
    }
    const std::weak_ptr<int> alive = alive_;
    QObject* self = this;
    saving_ = true;
    saveError_.reset();
    emit changed();
    const OnboardingSaveServices services = services_;
    const bool review = review_;
    bool failed = false;
    try {
        const auto complete = services.completion.complete;
        if (!complete) {
            // Thrown inside the try so that an absent callback ends in the same save error as a
            // failed write.
            throw std::runtime_error("no completion record");
        }
        co_await complete();
        if (!alive.expired()) {
            emit static_cast<OnboardingScreenModel*>(self)->leave(review ? QStringLiteral("/settings")
                                                                         : QStringLiteral("/"),
                                                                  review);
        }
    } catch (...) {
        failed = true;
    }
    // A slot of leave() may already have destroyed the model, so this check has to come before any
    // member is touched.
    if (alive.expired()) {
        co_return;
    }
    if (failed) {
        saveError_ = QStringLiteral("Could not save setup. Try again.");
    }
    saving_ = false;
    emit changed();
}

QString OnboardingScreenModel::title() const
{
    return review_ ? QStringLiteral("Customize Tarlo") : QStringLiteral("Make Tarlo Yours");
}

QString OnboardingScreenModel::progressText() const
{
    return QStringLiteral("Step %1 of 4").arg(step_ + 1);
}

QString OnboardingScreenModel::progressAccessibleText() const
{
    return QStringLiteral("Customization step %1 of 4").arg(step_ + 1);
}

QString OnboardingScreenModel::stepTitle() const
{
    static const char* const titles[] = {"Choose Your Look", "Tune Your Listening", "Queue and Downloads",
                                         "Integrations"};
    // step_ indexes the array without a bounds check, so whatever sets it must keep it within 0 to
    // kLastStep.
    return QString::fromLatin1(titles[step_]);
}

QString OnboardingScreenModel::primaryLabel() const
{
    return step_ == kLastStep ? QStringLiteral("Finish") : QStringLiteral("Continue");
}

QString OnboardingScreenModel::skipMessage() const
{
    if (step_ == kLastStep) {
        return QStringLiteral("Your current settings will be kept. You can reopen this from Settings at any time.");
    }
    return QStringLiteral("Your current settings will be kept. Before you start, choose which online services "
                          "Tarlo may use. You can reopen setup from Settings at any time.");
}

void OnboardingScreenModel::editPending(const AppSettingsModel::Changes& changes)
{
    changePending(changes);
}

// Replaces the pending copy and then rebuilds the preview from it. Edits made before the settings
// have been taken are dropped.
void OnboardingScreenModel::changePending(const AppSettingsModel::Changes& changes)
{
    if (!pending_) {
        return;
    }
    pending_ = pending_->copyWith(changes);
    emit changed();
    refreshPreviewTheme();
}

void OnboardingScreenModel::refreshPreviewTheme()
{
    if (!pending_ || !services_.previewTheme) {
        return;
    }
    // The builder gets the current theme and may return it unchanged. A new one is given this
    // model as parent, so it goes with the model unless replaced earlier.
    QObject* next = services_.previewTheme(*pending_, platformDark_, previewTheme_, this);
    if (next == previewTheme_) {
        return;
    }
    if (previewTheme_) {
        // Bindings still holding it let go on the next turn.
        previewTheme_->deleteLater();
    }
    previewTheme_ = next;
    emit previewThemeChanged();
}

void OnboardingScreenModel::setCustomPresets(const QList<qint64>& presets)
{
    customPresets_ = presets;
    emit changed();
}

bool OnboardingScreenModel::stepHasMoreBelow(double maxScrollExtent, double offset) const
{
    return onboardingStepHasMoreBelow(maxScrollExtent, offset);
}

bool OnboardingScreenModel::scrollHintVisible(int step, bool hasMoreBelow, double keyboardInset,
                                              double stepAreaHeight) const
{
    return onboardingScrollHintVisible(step, hasMoreBelow, keyboardInset, stepAreaHeight);
}

void OnboardingScreenModel::goForward()
{
    // In the integrations-only flow step_ is already kLastStep, so this cannot move it.
    if (saving_ || step_ >= kLastStep) {
        return;
    }
    ++step_;
    emit changed();
}

void OnboardingScreenModel::goBack()
{
    if (saving_ || !backVisible()) {
        return;
    }
    --step_;
    emit changed();
}

// False means the gesture was used up here, even when goBack() refuses to move because a save is
// running. In the integrations-only flow there is no earlier step to return to, so the answer is
// true.
bool OnboardingScreenModel::handleBack()
{
    if (step_ != 0 && !integrationsOnly_) {
        goBack();
        return false;
    }
    return true;
}

void OnboardingScreenModel::confirmSkip()
{
    if (saving_) {
        return;
    }
    if (step_ == kLastStep) {
        // Nothing of the pending settings is written.
        launchDetached(finish(true), QStringLiteral("onboarding finish"));
        return;
    }
    // A skip from an earlier step does not finish yet. The flow jumps to the integrations, Back
    // goes away, and primary() later saves those choices alone.
    integrationsOnly_ = true;
    step_ = kLastStep;
    emit changed();
}

void OnboardingScreenModel::primary()
{
    if (step_ == kLastStep) {
        launchDetached(finish(false, integrationsOnly_), QStringLiteral("onboarding finish"));
    } else {
        goForward();
    }
}

void OnboardingScreenModel::startHomeWarmup()
{
    // warmup_ stays set after it is closed, so at most one session is started per model.
    if (!homeWarmup_ || !warmupAllowed_ || warmup_) {
        return;
    }
    warmup_ = services_.startHomeWarmup();
}

void OnboardingScreenModel::stopHomeWarmup()
{
    warmupAllowed_ = false;
    if (warmup_) {
        warmup_->close();
    }
}

void OnboardingScreenModel::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Any state but active: the user has left the flow for now, and the
    // warm-up does not come back.
    if (state == Qt::ApplicationInactive || state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
        stopHomeWarmup();
    }
}

// Three ways to end: a full save, integrations only, or a skip that writes no settings. All of
// them record completion and then leave. A failure part way does not undo earlier writes; the
// model keeps its pending and initial copies, so another try compares against the same start.
QCoro::Task<void> OnboardingScreenModel::finish(bool skipped, bool integrationsOnly)
{
    if (!pending_ || saving_) {
        co_return;
    }
    const std::weak_ptr<int> alive = alive_;
    QObject* self = this;
    // Set before the first co_await, so a second press finds the lock taken.
    saving_ = true;
    saveError_.reset();
    emit changed();

    // Copies: the screen may go while the writes run, and they still run.
    const OnboardingSaveServices services = services_;
    // Later edits to the model do not reach this save, since everything below reads these copies.
    const AppSettingsModel pending = *pending_;
    const AppSettingsModel initial = *initialSettings_;
    const QList<qint64> presets = customPresets_;
    const QList<qint64> initialPresets = initialCustomPresets_;
    const bool review = review_;
    const std::optional<bool> requiredAtStart = requiredAtStart_;
    bool failed = false;
    // The choices count from the press: no outside call may leave under
    // the old ones while they are being written.
    std::shared_ptr<void> choiceHold;
    if (integrationsOnly || !skipped) {
        const auto hold = services.holdIntegrationChoice;
        choiceHold = hold(pending.integrationPolicy(lastFmVerified(pending)));
    }
    try {
        if (integrationsOnly) {
            co_await saveOnboardingIntegrations(services, pending, initial);
            choiceHold.reset();
        } else if (!skipped) {
            // An unchanged list is not written. A list that was emptied is stored as no value
            // rather than as an empty JSON array.
            if (presets != initialPresets) {
                std::optional<QString> json;
                if (!presets.isEmpty()) {
                    OrderedJson list = OrderedJson::array();
                    for (qint64 colour : presets) {
                        list.push_back(colour);
                    }
                    json = dumpOrderedJson(list);
                }
                co_await services.database->appSettingsDao().setCustomColorPresets(json);
            }
            co_await services.repository->applyChanges(initial, pending);
            co_await saveOnboardingIntegrations(services, pending, initial);
            choiceHold.reset();
            // Playback is reloaded only after all the settings writes, so that it does not pick up
            // a half-saved mix.
            const auto reload = services.reloadPlayback;
            co_await reload();
        }
        // Highlights are marked seen after any real save, but after a plain skip only when
        // onboarding was required and this is not a review. A skipped review therefore leaves them
        // pending.
        if (!(skipped && (review || requiredAtStart != true))) {
            const bool markStandalone = review ? false : requiredAtStart.value_or(false);
            co_await services.highlights->markSetupSeen(markStandalone);
        }
        const auto complete = services.completion.complete;
        co_await complete();
        // Checked again after the pause, because the model can go during it. The pause is
        // pointless without a screen to leave.
        if (!alive.expired()) {
            const auto pause = services.options.pauseBeforeLeaving;
            co_await pause();
        }
        if (!alive.expired()) {
            emit static_cast<OnboardingScreenModel*>(self)->leave(review ? QStringLiteral("/settings")
                                                                         : QStringLiteral("/"),
                                                                  review);
        }
    } catch (...) {
        failed = true;
    }
    // Drops the hold when an exception jumped past the resets above; after a normal save it is
    // already empty.
    choiceHold.reset();
    if (alive.expired()) {
        co_return;
    }
    if (failed) {
        saveError_ = QStringLiteral("Could not save setup. Try again.");
    }
    saving_ = false;
    emit changed();
}

// Free and by value: the screen may be gone while it runs.
QCoro::Task<void> saveOnboardingIntegrations(OnboardingSaveServices services, AppSettingsModel pending,
                                             AppSettingsModel start)
{
    // Each policy is worked out with its own key state, so adding or clearing a Last.fm key can
    // itself change which services count as disabled.
    const IntegrationPolicy policyNew = pending.integrationPolicy(lastFmVerified(pending));
    const IntegrationPolicy policyOld = start.integrationPolicy(lastFmVerified(start));
    SettingsRepository& repository = *services.repository;
    if (pending.lastFmApiKey() != start.lastFmApiKey()) {
        co_await repository.setLastFmApiKey(pending.lastFmApiKey());
    }
    // The three ListenBrainz values go through one call, so a change in any of them writes all
    // three.
    if (pending.listenBrainzTokenValid() != start.listenBrainzTokenValid()
        || pending.listenBrainzUserName() != start.listenBrainzUserName()
        || pending.listenBrainzScrobblingEnabled() != start.listenBrainzScrobblingEnabled()) {
        co_await repository.setListenBrainzScrobbling(pending.listenBrainzScrobblingEnabled(),
                                                      pending.listenBrainzTokenValid(), pending.listenBrainzUserName());
    }
    if (pending.externalIntegrationsEnabled() != start.externalIntegrationsEnabled()) {
        co_await repository.setExternalIntegrationsEnabled(pending.externalIntegrationsEnabled());
    }
    for (IntegrationService service : kIntegrationServices) {
        const QString key = integrationServiceKey(service);
        const bool enabled = !policyNew.disabled.contains(key);
        // Both sides are "enabled" values. A key in the new disabled set but not in the old one
        // gives false against true and is written as off; a key in both sets gives false twice and
        // is left alone.
        if (enabled != !policyOld.disabled.contains(key)) {
            co_await repository.setIntegrationFeatureEnabled(key, enabled);
        }
    }
    // Runs even when no choice differed, because reaching this point means the user has been
    // through the integrations step.
    co_await repository.setIntegrationsNoticeDismissed();
}

} // namespace tarlo
