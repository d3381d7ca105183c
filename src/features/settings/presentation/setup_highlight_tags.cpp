#include "features/settings/presentation/setup_highlight_tags.h"

namespace tarlo {

bool AppearanceVisitScope::absorb(const QSet<SetupHighlight>& pending)
{
    if (visit_.contains(pending)) {
        return false;
    }
    visit_.unite(pending);
    return true;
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

} // namespace tarlo
