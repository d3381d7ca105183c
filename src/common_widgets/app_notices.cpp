#include "common_widgets/app_notices.h"

#include "common_widgets/tarlo_haptics.h"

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
    TarloHaptics::reject(HapticCategory::likesAndAlerts);
    showAppNotice(notices, QStringLiteral("Not available for remote tracks."), AppNoticeLevel::error);
}

} // namespace tarlo
