#pragma once

#include "routing/app_router.h"

#include <QObject>
#include <QPointer>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace tarlo {

// One page of a branch's stack as the root view builds it. `route` is the
// route's name (the page's objectName and the screen it loads); `page` its
// transition kind; `identityKey` the screen's own key ("artist:" + id, ...;
// empty for screens of no id), so that a routed page for another id is a
// new screen, not the old one kept.
struct RoutedPage {
    Q_GADGET
    QML_VALUE_TYPE(routedPage)
    Q_PROPERTY(QString route MEMBER route CONSTANT FINAL)
    Q_PROPERTY(QString pageKey MEMBER pageKey CONSTANT FINAL)
    Q_PROPERTY(tarlo::RouteEnums::PageKind page MEMBER page CONSTANT FINAL)
    Q_PROPERTY(QString location MEMBER location CONSTANT FINAL)
    // The route's parameters; open keys: each route names its own ("id",
    // "key", "focus", ...).
    Q_PROPERTY(QVariantMap params MEMBER params CONSTANT FINAL)
    Q_PROPERTY(QString identityKey MEMBER identityKey CONSTANT FINAL)

public:
    QString route;
    QString pageKey;
    PageKind page = PageKind::plain;
    QString location;
    QVariantMap params;
    QString identityKey;
    bool operator==(const RoutedPage&) const = default;
};

// The router as the root view shows it: outside the shell one page
// (sign-in, preparation, onboarding, rebuild, the error page); inside it the
// current branch and, for every branch, the page stack it keeps while
// another branch is shown.
class RouterViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(bool inShell READ inShell NOTIFY changed)
    Q_PROPERTY(int branchIndex READ branchIndex NOTIFY changed)
    Q_PROPERTY(QString topRoute READ topRoute NOTIFY changed)
    Q_PROPERTY(tarlo::RouteEnums::PageKind topPageKind READ topPageKind NOTIFY changed)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    explicit RouterViewModel(AppRouter& router, QObject* parent = nullptr);

    QString location() const;
    bool inShell() const { return router_->configuration().branch.has_value(); }
    int branchIndex() const;
    // The route name of the page outside the shell ("login", "notFound", ...); empty inside it.
    QString topRoute() const;
    // How that page comes in: onboarding fades, the others are plain.
    PageKind topPageKind() const;
    bool canPop() const { return router_->canPop(); }
    int revision() const { return revision_; }

    Q_INVOKABLE QList<tarlo::RoutedPage> branchPages(int branch) const;
    Q_INVOKABLE void go(const QString& location);
    Q_INVOKABLE void push(const QString& location);
    Q_INVOKABLE void pop();
    // Shows the branch with the stack it kept (its root when never shown).
    Q_INVOKABLE void selectBranch(int branch);
    // Durations of a page's transition: forward or reverse, 0 without animation.
    Q_INVOKABLE int transitionMs(tarlo::RouteEnums::PageKind pageKind, bool reverse, bool reducedMotion) const;
    Q_INVOKABLE bool fadeOnly(tarlo::RouteEnums::PageKind pageKind) const;

    static RoutedPage routedPage(const PageMatch& page);

signals:
    void changed();

private:
    void onRouterChanged();

    QPointer<AppRouter> router_;
    std::array<std::optional<RouteConfiguration>, kShellBranchCount> branches_;
    int revision_ = 0;
};

} // namespace tarlo
