/*
 * Turns seen and dismissed highlights into settings writes that depend on the running version.
 * Each operation awaits the version source, derives the release or highlights that apply, and
 * writes through a short-lived AppSettingsDao. markSetupSeen chains two of them, so with
 * standalone highlights it reads the version twice.
 */
#include "features/onboarding/presentation/setup_highlights_provider.h"

#include "database/daos/app_settings_dao.h"

namespace tarlo {

SetupHighlightsService::SetupHighlightsService(TarloDatabase& database, VersionSource appVersion)
    : database_(database)
    , appVersion_(std::move(appVersion))
{
}

QCoro::Task<void> SetupHighlightsService::writeRelease(bool seen)
{
    // The local copy keeps the callable alive in this frame while its task is suspended.
    const VersionSource source = appVersion_;
    const QString version = co_await source();
    const std::optional<QString> release = whatsNewReleaseFor(version);
    // A version without a what's-new release writes nothing, and the task still succeeds.
    if (!release) {
        co_return;
    }
    AppSettingsDao dao(database_);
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
    AppSettingsDao dao(database_);
    // The writes run one after another; a failing one leaves the loop, so later highlights stay
    // unmarked.
    for (SetupHighlight highlight : standaloneHighlightsFor(version)) {
        co_await dao.markSetupHighlightSeen(setupHighlightSeenKey(highlight));
    }
}

QCoro::Task<void> SetupHighlightsService::markHighlightSeen(SetupHighlight highlight)
{
    const VersionSource source = appVersion_;
    const QString version = co_await source();
    bool qualifies = false;
    // Standalone highlights are checked against the version itself, others against the release
    // derived from it. Without such a release they do not qualify.
    if (setupHighlightStandalone(highlight)) {
        qualifies = standaloneHighlightsFor(version).contains(highlight);
    } else if (const std::optional<QString> release = whatsNewReleaseFor(version)) {
        qualifies = releaseHighlightsOf(*release).contains(highlight);
    }
    if (!qualifies) {
        co_return;
    }
    AppSettingsDao dao(database_);
    co_await dao.markSetupHighlightSeen(setupHighlightSeenKey(highlight));
}

QCoro::Task<void> SetupHighlightsService::markSetupSeen(bool markStandalone)
{
    // If this write throws, the standalone highlights are not attempted.
    co_await markWhatsNewReleaseSeen();
    if (markStandalone) {
        co_await markStandaloneHighlightsSeen();
    }
}

} // namespace tarlo
