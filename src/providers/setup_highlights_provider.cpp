/*
 * Writes to the settings row what the user has seen of the setup highlights, and derives from that
 * row, the application version and the onboarding gate what is still to be shown. The two halves
 * meet in the settings: a write by the service comes back as a change of the settings cell, and
 * recompute() then refreshes the output cells together. The service gets its version through a
 * callable that waits on the package cell, so a mark requested during startup is held until the
 * version is known.
 */
#include "providers/setup_highlights_provider.h"
#include "common/state_cell_wait.h"

#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/integrations/domain/integrations_notice.h"

namespace tarlo {

SetupHighlightsService::SetupHighlightsService(TarloDatabase& database, VersionSource appVersion)
    : database_(database)
    , appVersion_(std::move(appVersion))
{
}

QCoro::Task<void> SetupHighlightsService::writeRelease(bool seen)
{
    // The frame's own copy keeps the callable's captures alive while its task is awaited.
    const VersionSource source = appVersion_;
    const QString version = co_await source();
    const std::optional<QString> release = whatsNewReleaseFor(version);
    // A version without a what's-new release completes normally and writes nothing.
    if (!release) {
        co_return;
    }
    AppSettingsDao& dao = database_.appSettingsDao();
    if (seen) {
        co_await dao.setSetupHighlightsSeenRelease(*release);
    } else {
        co_await dao.setSetupCardDismissedRelease(*release);
    }
}

QCoro::Task<void> SetupHighlightsService::markWhatsNewReleaseSeen()
{
    co_await writeRelease(true);
}

QCoro::Task<void> SetupHighlightsService::dismissCard()
{
    co_await writeRelease(false);
}

QCoro::Task<void> SetupHighlightsService::markStandaloneHighlightsSeen()
{
    const VersionSource source = appVersion_;
    const QString version = co_await source();
    AppSettingsDao& dao = database_.appSettingsDao();
    // Each write is awaited before the next. If one throws, the loop ends there and the remaining
    // highlights are not tried.
    for (SetupHighlight highlight : standaloneHighlightsFor(version)) {
        co_await dao.markSetupHighlightSeen(setupHighlightSeenKey(highlight));
    }
}

QCoro::Task<void> SetupHighlightsService::markHighlightSeen(SetupHighlight highlight)
{
    const VersionSource source = appVersion_;
    const QString version = co_await source();
    // A standalone highlight is looked up in the version's standalone set, any other in the set of
    // the version's release. When the version has no release, a non-standalone highlight stays
    // unqualified and nothing is written.
    bool qualifies = false;
    if (setupHighlightStandalone(highlight)) {
        qualifies = standaloneHighlightsFor(version).contains(highlight);
    } else if (const std::optional<QString> release = whatsNewReleaseFor(version)) {
        qualifies = releaseHighlightsOf(*release).contains(highlight);
    }
    if (!qualifies) {
        co_return;
    }
    AppSettingsDao& dao = database_.appSettingsDao();
    co_await dao.markSetupHighlightSeen(setupHighlightSeenKey(highlight));
}

QCoro::Task<void> SetupHighlightsService::markSetupSeen(bool markStandalone)
{
    // The release goes first; if its write throws, the standalone highlights are not attempted.
    co_await markWhatsNewReleaseSeen();
    if (markStandalone) {
        co_await markStandaloneHighlightsSeen();
    }
}

} // namespace tarlo

#include "providers/app_settings_cell.h"
#include "providers/async_value.h"
#include "providers/package_info.h"

#include <qcoro/qcorosignal.h>

namespace tarlo {

namespace {

// The application's version once its cell has answered.
QCoro::Task<QString> appVersionOf(AsyncCell<PackageInfo>* cell, std::weak_ptr<void> live)
{
    // The token is tested before the cell on each pass, because the cell may have been destroyed
    // during the wait and its state must not be read then.
    while (!live.expired() && cell->state().loading) {
        co_await nextChangeOf(cell);
    }
    // Only a missing value throws here. A cell that settled with an error but still holds a
    // version answers with that version.
    if (live.expired() || !cell->state().value) {
        throw std::runtime_error("The application version is not available");
    }
    const QString version = cell->state().value->version;
    co_return version;
}

} // namespace

SetupHighlightCells::SetupHighlightCells(Deps deps)
    : deps_(std::move(deps))
{
    // The graph owns the cells; the members are plain pointers to them. deps_ must be set by now,
    // since add() hands each cell over through deps_.adopt.
    whatsNew_ = add(std::make_unique<ValueCell<std::optional<QString>>>(
        QStringLiteral("setupWhatsNewReleaseProvider"), std::nullopt));
    pending_ = add(std::make_unique<ValueCell<QList<SetupHighlight>>>(
        QStringLiteral("pendingSetupHighlightsProvider")));
    cardVisible_ = add(std::make_unique<ValueCell<bool>>(QStringLiteral("setupHighlightsCardVisibleProvider")));
    quick_ = add(
        std::make_unique<ValueCell<bool>>(QStringLiteral("quickCustomizationHasNewOptionsProvider")));
    playback_ = add(std::make_unique<ValueCell<bool>>(QStringLiteral("playbackHasNewOptionsProvider")));
    interface_ = add(std::make_unique<ValueCell<bool>>(QStringLiteral("interfaceHasNewOptionsProvider")));
    themes_ = add(std::make_unique<ValueCell<bool>>(QStringLiteral("themesHasNewOptionsProvider")));
    integrationsNotice_ =
        add(std::make_unique<ValueCell<bool>>(QStringLiteral("integrationsNoticeVisibleProvider")));

    AsyncCell<PackageInfo>* package = &deps_.packageInfo;
    const std::weak_ptr<void> live = package->liveToken();
    // The lambda holds a weak token next to the raw pointer, so a version request that outlasts
    // the package cell fails with an exception instead of reading a dead cell.
    service_ = std::make_unique<SetupHighlightsService>(deps_.database,
                                                        [package, live] { return appVersionOf(package, live); });

    // The lambdas capture this, so context_ is the receiver: its destruction cuts the connections,
    // and a later change of an input can't call into a destroyed object.
    QObject::connect(&deps_.appSettings, &StateCell::changed, &context_, [this] { recompute(); });
    QObject::connect(package, &StateCell::changed, &context_, [this] { recompute(); });
    QObject::connect(&deps_.onboardingRequired, &StateCell::changed, &context_,
                     [this] { recompute(); });
    // The signals report later changes only, so the first values come from this call, made once
    // the output cells exist.
    recompute();
}

SetupHighlightCells::~SetupHighlightCells() = default;

void SetupHighlightCells::recompute()
{
    // pending_ stands for all the output cells here: the inputs can still signal after the graph
    // has disposed them.
    if (pending_->isDisposed()) {
        return;
    }
    AppSettingsCell& settings = deps_.appSettings;
    const AsyncValue<PackageInfo>& package = deps_.packageInfo.state();
    const AppSettingsModel model = settings.model();
    SetupHighlightInputs inputs;
    if (package.value) {
        inputs.appVersion = package.value->version;
    }
    inputs.onboardingRequired = deps_.onboardingRequired.value();
    // An error makes the settings unavailable even while an earlier model is still held.
    inputs.settingsAvailable = settings.hasModel() && !settings.error();
    inputs.seen = model.setupHighlightsSeen();
    inputs.seenRelease = model.setupHighlightsSeenRelease();
    inputs.cardDismissedRelease = model.setupCardDismissedRelease();

    const QList<SetupHighlight> pending = pendingSetupHighlightsFor(inputs);
    const SetupHighlightBadgeContext context{.themeMode = model.themeMode(),
                                             .flatSurfaces = model.flatSurfaces(),
                                             .replayGainMode = model.replayGainMode()};
    whatsNew_->setValue(inputs.appVersion ? whatsNewReleaseFor(*inputs.appVersion) : std::nullopt);
    pending_->setValue(pending);
    cardVisible_->setValue(setupHighlightsCardVisible(inputs));
    quick_->setValue(hasNewSetupOptions(pending, context, false));
    playback_->setValue(hasNewSetupOptions(pending, context, true, SetupHighlightPage::playback));
    interface_->setValue(hasNewSetupOptions(pending, context, true, SetupHighlightPage::interface));
    themes_->setValue(hasNewSetupOptions(pending, context, true, SetupHighlightPage::themes));
    // Unavailable settings are passed as no answer, which keeps "not known yet" apart from "not
    // dismissed".
    integrationsNotice_->setValue(integrationsNoticeVisibleOf(
        inputs.settingsAvailable ? std::optional<bool>(model.integrationsNoticeDismissed()) : std::nullopt,
        inputs.onboardingRequired));
}

} // namespace tarlo
