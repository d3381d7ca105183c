#pragma once

#include "features/library/domain/entity_menu_ports.h"
#include "routing/app_notice_controller.h"

namespace tarlo {

// Posts to the screen's controller; without one the notice is dropped.
void showAppNotice(AppNoticeController* notices, const QString& message, AppNoticeLevel level = AppNoticeLevel::info,
                   std::chrono::milliseconds duration = AppNoticeController::kDefaultDuration,
                   std::optional<QString> actionLabel = std::nullopt, std::function<void()> onAction = {});

void replaceWithSuccessNotice(AppNoticeController* notices, const QString& message);

// An action that only songs of the server library allow, asked of another.
void showRemoteTrackUnavailableNotice(AppNoticeController* notices);

// An entity action's notice, on the notice scope above the caller.
void showEntityActionNotice(QObject* caller, EntityActionNotice notice, const QString& text);

} // namespace tarlo
