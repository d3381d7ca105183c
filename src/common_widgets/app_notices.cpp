/*
 * Shows short notices through a controller that may be null, in which case nothing is posted. An
 * entity action's outcome is turned into one of three notices, each going through a helper here
 * that does the null check.
 */
#include "common_widgets/app_notices.h"

#include "common_widgets/tarlo_haptics.h"
#include "routing/app_notice_scope.h"

namespace tarlo {

void showAppNotice(AppNoticeController* notices, const QString& message, AppNoticeLevel level,
                   std::chrono::milliseconds duration, std::optional<QString> actionLabel,
                   std::function<void()> onAction)
{
    if (notices) {
        notices->show(message, level, duration, std::move(actionLabel), std::move(onAction));
    }
}

void replaceWithSuccessNotice(AppNoticeController* notices, const QString& message)
{
    if (notices) {
        notices->replaceWithSuccess(message);
    }
}

void showRemoteTrackUnavailableNotice(AppNoticeController* notices)
{
    // Called before the controller is looked at, so it happens even when the notice is dropped.
    TarloHaptics::reject(HapticCategory::likesAndAlerts);
    showAppNotice(notices, QStringLiteral("Not available for remote tracks."), AppNoticeLevel::error);
}

void showEntityActionNotice(QObject* caller, EntityActionNotice notice, const QString& text)
{
    AppNoticeController* notices = caller ? appNoticeControllerOf(caller) : nullptr;
    switch (notice) {
    case EntityActionNotice::remoteUnavailable:
        // `text` is not used here; the message is fixed.
        showRemoteTrackUnavailableNotice(notices);
        break;
    case EntityActionNotice::error:
        showAppNotice(notices, text, AppNoticeLevel::error);
        break;
    case EntityActionNotice::success:
        // Success goes through the replacing call, unlike the error above.
        replaceWithSuccessNotice(notices, text);
        break;
    }
}

} // namespace tarlo
