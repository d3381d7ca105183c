#pragma once

#include "routing/app_notice_controller.h"
#include "theme/item_tree_attached.h"

#include <QPointer>
#include <qqml.h>

namespace tarlo {

// Carries a screen's notice controller to every item below it:
// `AppNoticeScope.controller: notices` on the screen's root, read as
// `AppNoticeScope.controller` anywhere inside (null without a scope).
class AppNoticeScopeAttached : public ItemTreeAttached {
    Q_OBJECT
    Q_PROPERTY(tarlo::AppNoticeController* controller READ controller WRITE setController NOTIFY controllerChanged)

public:
    explicit AppNoticeScopeAttached(QObject* owner);

    AppNoticeController* controller() const { return controller_; }
    void setController(AppNoticeController* controller);

    // Posts to the nearest scope's controller; dropped without one.
    Q_INVOKABLE void show(const QString& message, const QString& level = QStringLiteral("info"));
    // A success that first dismisses the notice showing, an error included:
    // an error stays until replaced, so a plain show would drop the success.
    Q_INVOKABLE void showSuccessReplacing(const QString& message);

signals:
    void controllerChanged();

protected:
    ItemTreeAttached* attachedTo(QObject* object) const override;
    void inherit() override;

private:
    void apply(AppNoticeController* controller);

    QPointer<AppNoticeController> controller_;
    bool own_ = false;
};

class AppNoticeScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppNoticeScope is attached")
    QML_ATTACHED(tarlo::AppNoticeScopeAttached)
public:
    static AppNoticeScopeAttached* qmlAttachedProperties(QObject* object) { return new AppNoticeScopeAttached(object); }
};

// The controller of the nearest scope above the item, or null.
AppNoticeController* appNoticeControllerOf(QObject* item);

} // namespace tarlo
