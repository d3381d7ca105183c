/*
 * Decides which highlighted options still count as new and records them as seen once enough of
 * them has been on screen. A visit's set only gathers pending highlights, so a tag stays after its
 * highlight leaves the pending set. A true result from onVisibility is the cue for
 * recordSetupHighlightSeen, which starts the write as a tracked task.
 */
#include "features/settings/presentation/setup_highlight_tags.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/tracked_tasks.h"
#include "providers/setup_highlights_provider.h"

namespace tarlo {

bool AppearanceVisitScope::absorb(const QSet<SetupHighlight>& pending)
{
    // A visit holding A that absorbs A and B grows and returns true; absorbing B alone or an empty
    // set afterwards returns false.
    if (visit_.contains(pending)) {
        return false;
    }
    visit_.unite(pending);
    return true;
}

bool isSetupHighlightNew(const AppearanceVisitScope* scope, const QSet<SetupHighlight>& pending,
                         SetupHighlight highlight)
{
    return scope ? scope->isNew(highlight) : pending.contains(highlight);
}

QString HighlightedAppearanceOption::detectorKey() const
{
    return QStringLiteral("setupHighlight-") + setupHighlightSeenKey(highlight_);
}

bool HighlightedAppearanceOption::onVisibility(double visibleFraction, bool onScreen,
                                               const QSet<SetupHighlight>& pending)
{
    if (reported_ || !onScreen || visibleFraction < 0.5 || !pending.contains(highlight_)) {
        return false;
    }
    reported_ = true;
    return true;
}

QString HighlightedAppearanceOption::failureWarning(const QString& error) const
{
    return QStringLiteral("Could not clear the ") + setupHighlightName(highlight_) + QStringLiteral(" tag: ") + error;
}

namespace {

// The option is taken by value so the coroutine keeps its own copy across the await; the service
// is only pointed to and must outlive the write.
QCoro::Task<void> markSeen(SetupHighlightsService* service, HighlightedAppearanceOption option)
{
    try {
        co_await service->markHighlightSeen(option.highlight());
    } catch (...) {
        AppLogger::warning(option.failureWarning(errorText(std::current_exception())));
    }
}

} // namespace

void recordSetupHighlightSeen(TrackedTasks& writes, SetupHighlightsService& service,
                              const HighlightedAppearanceOption& option)
{
    writes.start(markSeen(&service, option), QStringLiteral("Setup highlight"));
}

QSet<SetupHighlight> pendingSetupHighlightsOf(SetupHighlightCells& cells)
{
    const QList<SetupHighlight> pending = cells.pending().value();
    return QSet<SetupHighlight>(pending.begin(), pending.end());
}

} // namespace tarlo
