/*
 * Picks the one notice for the home slot and drives the visibility of the highlights card. Outside
 * state enters through setHighlightState and the user's close through dismiss; both announce
 * themselves with changed. Closing hides the card first and stores the dismissal afterwards, so
 * the interface does not wait for the database.
 */
#include "features/onboarding/presentation/setup_highlights_card.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "providers/setup_highlights_provider.h"

namespace tarlo {

HomeNoticeSlot homeNoticeSlotOf(bool integrationsNotice, bool setupHighlights, bool changelogDiscovery)
{
    if (integrationsNotice) {
        return HomeNoticeSlot::integrationsNotice;
    }
    if (setupHighlights) {
        return HomeNoticeSlot::setupHighlights;
    }
    return changelogDiscovery ? HomeNoticeSlot::changelogDiscovery : HomeNoticeSlot::none;
}

QString quickCustomizationLocation()
{
    return QStringLiteral("/onboarding?review=1");
}

SetupHighlightsCardModel::SetupHighlightsCardModel(SetupHighlightsService& service, QObject* parent)
    : QObject(parent)
    , service_(service)
{
}

void SetupHighlightsCardModel::setHighlightState(std::optional<QString> whatsNewRelease, bool cardVisible)
{
    if (whatsNewRelease == release_ && cardVisible == cardVisible_) {
        return;
    }
    release_ = std::move(whatsNewRelease);
    cardVisible_ = cardVisible;
    emit changed();
}

bool SetupHighlightsCardModel::visible() const
{
    // An empty release hides the card even when cardVisible_ is true. dismissed_ is not reset by
    // setHighlightState, so a new release cannot bring a closed card back on this object.
    return !dismissed_ && release_ && cardVisible_;
}

void SetupHighlightsCardModel::open()
{
    emit openRequested(quickCustomizationLocation());
}

void SetupHighlightsCardModel::close()
{
    launchDetached(dismiss(), QStringLiteral("setup highlights card dismissal"));
}

QCoro::Task<void> SetupHighlightsCardModel::dismiss()
{
    if (dismissed_) {
        co_return;
    }
    dismissed_ = true;
    emit changed();
    // Taken before the suspension so that nothing after it has to read a member of this object.
    SetupHighlightsService& service = service_;
    try {
        co_await service.dismissCard();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Could not record the setup highlights card: ")
                           + errorText(std::current_exception()));
    }
}

} // namespace tarlo
