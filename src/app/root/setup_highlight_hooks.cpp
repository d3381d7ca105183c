/*
 * Runs the home screen's single notice slot, which three cards compete for: the integrations
 * notice, the setup highlights and the changelog discovery. Shared cells feed the first two cards
 * whenever they change, while the changelog card is decided once from the package version and the
 * version last seen. A change in one of the cards is passed on as a change of the slot, whose name
 * is then worked out afresh from what is visible.
 */
#include "app/root/setup_highlight_hooks.h"

#include "common/application_support.h"
#include "features/changelog/presentation/changelog_discovery_card.h"
#include "features/changelog/presentation/changelog_screen_model.h"
#include "features/integrations/presentation/integrations_notice_card.h"
#include "features/onboarding/presentation/setup_highlights_card.h"
#include "providers/setup_highlights_provider.h"
#include "providers/async_value.h"
#include "providers/package_info.h"

namespace tarlo {

// The cards are children of this model and live as long as it does. The changelog card is given a
// function that stores a version as seen in the application support directory, the same place the
// decision below reads from.
HomeNoticeSlotModel::HomeNoticeSlotModel(Deps deps, std::function<void(const QString&)> open, QObject* parent,
                                         std::function<void(const QString& version)> openChangelog)
    : QObject(parent)
    , notice_(new IntegrationsNoticeCardModel(deps.database, this))
    , highlights_(new SetupHighlightsCardModel(deps.setupHighlights.service(), this))
    , changelog_(new ChangelogDiscoveryCardModel(
          [](const QString& version) { writeSeenChangelogVersion(applicationSupportDirectory(), version); }, this))
{
    SetupHighlightCells* highlightCells = &deps.setupHighlights;
    IntegrationsNoticeCardModel* notice = notice_;
    SetupHighlightsCardModel* highlights = highlights_;
    // All three cells are read again whichever one changed, so both cards are set from the same
    // moment.
    auto update = [highlightCells, notice, highlights] {
        SetupHighlightCells& cells = *highlightCells;
        notice->setNoticeVisible(cells.integrationsNoticeVisible().value());
        highlights->setHighlightState(cells.whatsNewRelease().value(), cells.cardVisible().value());
    };
    SetupHighlightCells& cells = deps.setupHighlights;
    for (StateCell* cell : std::initializer_list<StateCell*>{&cells.integrationsNoticeVisible(),
                                                             &cells.whatsNewRelease(), &cells.cardVisible()}) {
        connect(cell, &StateCell::changed, this, update);
    }
    // The decision is taken once per slot, when the package is known: the
    // card's own write must not bring it back while it is shown.
    ChangelogDiscoveryCardModel* changelog = changelog_;
    AsyncCell<PackageInfo>* packageInfo = &deps.packageInfo;
    // The flag is shared because the connection keeps its own copy of this function beside the one
    // called directly below. With a plain captured value, each copy would decide for itself.
    auto decide = [packageInfo, changelog, decided = std::make_shared<bool>(false)] {
        const auto& package = packageInfo->state();
        // A package still loading, or one that failed without a value, leaves the decision open
        // for the next change.
        if (*decided || !package.hasValue()) {
            return;
        }
        *decided = true;
        changelog->setDiscovery(changelogDiscoveryFor(
            package.value->version, readSeenChangelogVersion(applicationSupportDirectory()), changelogReleases()));
    };
    connect(&deps.packageInfo, &StateCell::changed, this, decide);
    // The package may already be known, in which case no change signal would come to start the
    // decision.
    decide();
    connect(changelog_, &ChangelogDiscoveryCardModel::changed, this, &HomeNoticeSlotModel::changed);
    // With a changelog opener given, the version is taken out of the requested location and passed
    // to it. Otherwise the location is opened like those of the other two cards.
    connect(changelog_, &ChangelogDiscoveryCardModel::openRequested, this,
            [open, openChangelog = std::move(openChangelog)](const QString& to) {
                if (openChangelog) {
                    openChangelog(changelogFocusVersionOf(to));
                } else {
                    open(to);
                }
            });
    connect(notice_, &IntegrationsNoticeCardModel::changed, this, &HomeNoticeSlotModel::changed);
    connect(highlights_, &SetupHighlightsCardModel::changed, this, &HomeNoticeSlotModel::changed);
    connect(notice_, &IntegrationsNoticeCardModel::openRequested, this, [open](const QString& to) { open(to); });
    connect(highlights_, &SetupHighlightsCardModel::openRequested, this, [open](const QString& to) { open(to); });
    // The first fill of the two cards, since the cells signal only later changes.
    update();
}

// Names the one card to show, and is empty when none is visible. Nothing is stored: visibility is
// read from the cards at each call, so the answer fits the latest changed signal. The names are
// the same as those of the accessors below.
QString HomeNoticeSlotModel::slot() const
{
    switch (homeNoticeSlotOf(notice_->visible(), highlights_->visible(), changelog_->visible())) {
    case HomeNoticeSlot::integrationsNotice:
        return QStringLiteral("integrationsNotice");
    case HomeNoticeSlot::setupHighlights:
        return QStringLiteral("setupHighlights");
    case HomeNoticeSlot::changelogDiscovery:
        return QStringLiteral("changelogDiscovery");
    case HomeNoticeSlot::none:
        break;
    }
    return {};
}

QObject* HomeNoticeSlotModel::integrationsNotice() const
{
    return notice_;
}

QObject* HomeNoticeSlotModel::setupHighlights() const
{
    return highlights_;
}

QObject* HomeNoticeSlotModel::changelogDiscovery() const
{
    return changelog_;
}

} // namespace tarlo
