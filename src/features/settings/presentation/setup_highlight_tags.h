#pragma once

#include "features/settings/domain/setup_highlights.h"

#include <QSet>
#include <QString>

namespace tarlo {

class SetupHighlightCells;
class SetupHighlightsService;
class TrackedTasks;

// The highlights of one visit of a page: it only grows while the page is
// open, so a tag that was new when the page opened stays for the visit.
class AppearanceVisitScope {
public:
    // Takes in what is pending now; true when the visit set grew.
    bool absorb(const QSet<SetupHighlight>& pending);
    bool isNew(SetupHighlight highlight) const { return visit_.contains(highlight); }
    const QSet<SetupHighlight>& visit() const { return visit_; }

private:
    QSet<SetupHighlight> visit_;
};

// Whether an option shows its "New" tag: inside a page's visit scope, the
// visit set decides; outside any scope, the pending set as it is now.
bool isSetupHighlightNew(const AppearanceVisitScope* scope, const QSet<SetupHighlight>& pending,
                         SetupHighlight highlight);

// One highlighted option on screen: reports itself seen once, when at least
// half of it is visible and it is still pending.
class HighlightedAppearanceOption {
public:
    explicit HighlightedAppearanceOption(SetupHighlight highlight)
        : highlight_(highlight)
    {
    }

    SetupHighlight highlight() const { return highlight_; }
    // "setupHighlight-" and the recorded name.
    QString detectorKey() const;
    bool reported() const { return reported_; }
    // True when this change of the visible fraction must record the
    // highlight as seen (and marks it reported).
    bool onVisibility(double visibleFraction, bool onScreen, const QSet<SetupHighlight>& pending);
    // "Could not clear the <name> tag: <error>".
    QString failureWarning(const QString& error) const;

private:
    SetupHighlight highlight_;
    bool reported_ = false;
};

// Records the option's highlight as seen among `writes` (they outlive the
// page); a failure is logged with the option's warning and otherwise ignored.
void recordSetupHighlightSeen(TrackedTasks& writes, SetupHighlightsService& service,
                              const HighlightedAppearanceOption& option);
// The graph's pending highlights (this version's release set and the
// standalone ones not yet seen), as a set.
QSet<SetupHighlight> pendingSetupHighlightsOf(SetupHighlightCells& cells);

} // namespace tarlo
