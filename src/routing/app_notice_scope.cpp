/*
 * Passes a notice controller down the item tree: setController marks a scope as a source, apply
 * stores and announces the value, then each child's inherit takes it over and repeats the walk.
 * show and showSuccessReplacing post to the controller held.
 */
#include "routing/app_notice_scope.h"

namespace tarlo {

AppNoticeScopeAttached::AppNoticeScopeAttached(QObject* owner)
    : ItemTreeAttached(owner)
{
    attach();
}

ItemTreeAttached* AppNoticeScopeAttached::attachedTo(QObject* object) const
{
    return qobject_cast<AppNoticeScopeAttached*>(qmlAttachedPropertiesObject<AppNoticeScope>(object, true));
}

void AppNoticeScopeAttached::inherit()
{
    auto* above = static_cast<AppNoticeScopeAttached*>(parentAttached());
    // A scope with its own controller, or with none above, passes its present value, which apply
    // then ignores as unchanged.
    apply(own_ || !above ? controller_.data() : above->controller_.data());
}

void AppNoticeScopeAttached::setController(AppNoticeController* controller)
{
    // Stays set even for null, so setting null cuts this subtree off from the scope above.
    own_ = true;
    apply(controller);
}

void AppNoticeScopeAttached::apply(AppNoticeController* controller)
{
    if (controller_ == controller) {
        return;
    }
    controller_ = controller;
    emit controllerChanged();
    for (ItemTreeAttached* child : childAttached()) {
        static_cast<AppNoticeScopeAttached*>(child)->inherit();
    }
}

void AppNoticeScopeAttached::show(const QString& message, const QString& level)
{
    if (controller_) {
        controller_->show(message, AppNoticeController::levelOf(level));
    }
}

void AppNoticeScopeAttached::showSuccessReplacing(const QString& message)
{
    if (controller_) {
        controller_->replaceWithSuccess(message);
    }
}

AppNoticeController* appNoticeControllerOf(QObject* item)
{
    if (!item) {
        return nullptr;
    }
    auto* attached = qobject_cast<AppNoticeScopeAttached*>(qmlAttachedPropertiesObject<AppNoticeScope>(item, true));
    return attached ? attached->controller() : nullptr;
}

} // namespace tarlo
