/*
 * Presents the router's configuration as values for the root view and remembers the last
 * configuration seen on each shell branch. A router change runs onRouterChanged, which updates
 * that memory, raises the revision and sends the one signal all the properties share. The route
 * properties read the router live, while branchPages reads the remembered configurations, so a
 * branch out of view still has its pages. Navigation calls are passed on to the router.
 */
#include "routing/router_view_model.h"

#include "common_widgets/freed_memory.h"

#include <QMetaEnum>

namespace tarlo {
namespace {

template <typename E>
QString enumName(E value)
{
    // A value the enum has no key for gives an empty string, as valueToKey returns null for it.
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

// The key a screen of an id is made with.
QString identityKeyOf(const PageMatch& page)
{
    // An artist page whose id is 42 gets "artist:42". The prefix keeps equal ids of different
    // kinds of screen apart.
    const auto keyed = [&page](const char* prefix, const char* param) {
        return QLatin1String(prefix) + page.params.value(QLatin1String(param));
    };
    switch (page.route) {
    case RouteId::artist:
        return keyed("artist:", "id");
    case RouteId::artistTopTracks:
        return keyed("artist-top-tracks:", "id");
    case RouteId::genre:
        return keyed("genre:", "key");
    case RouteId::album:
        return keyed("album:", "id");
    case RouteId::playlist:
        return keyed("playlist:", "id");
    case RouteId::listenBrainzWeekly:
        return keyed("listenbrainz:", "sourcePatch");
    default:
        return {};
    }
}

} // namespace

RouterViewModel::RouterViewModel(AppRouter& router, QObject* parent)
    : QObject(parent)
    , router_(&router)
{
    connect(&router, &AppRouter::changed, this, &RouterViewModel::onRouterChanged);
    // Fills the branches from the route the router already holds, without waiting for its next
    // change.
    onRouterChanged();
}

void RouterViewModel::onRouterChanged()
{
    const RouteConfiguration& current = router_->configuration();
    // A branch whose stack is empty in the router is forgotten, so that branchPages does not go on
    // listing its old pages. The current branch is stored after this loop and so is filled in
    // either case.
    for (int branch = 0; branch < kShellBranchCount; ++branch) {
        if (router_->branchStack(ShellBranch(branch)).isEmpty()) {
            branches_[branch].reset();
        }
    }
    if (current.branch) {
        branches_[int(*current.branch)] = current;
    }
    // Raised before the signal, so that a binding woken by it reads the new number. branchPages is
    // a call without a notify signal; a binding that also reads revision is evaluated again on
    // each change.
    ++revision_;
    emit changed();
    // What the page left behind was freed as it went (a cleared search's
    // results, the rows of a list shown no more); a page that closes asks
    // again once it is gone.
    releaseFreedMemorySoon(this);
}

QString RouterViewModel::location() const
{
    return router_->configuration().effectiveLocation();
}

int RouterViewModel::branchIndex() const
{
    const auto& branch = router_->configuration().branch;
    return branch ? int(*branch) : -1;
}

QString RouterViewModel::topRoute() const
{
    const RouteConfiguration& current = router_->configuration();
    if (current.branch || current.pages.isEmpty()) {
        return {};
    }
    return enumName(current.pages.last().route);
}

PageKind RouterViewModel::topPageKind() const
{
    const RouteConfiguration& current = router_->configuration();
    if (current.branch || current.pages.isEmpty()) {
        return PageKind::plain;
    }
    return current.pages.last().page;
}

RoutedPage RouterViewModel::routedPage(const PageMatch& page)
{
    QVariantMap params;
    // The values are wrapped one by one because QML reads the parameters as a QVariantMap.
    for (auto it = page.params.cbegin(); it != page.params.cend(); ++it) {
        params.insert(it.key(), it.value());
    }
    return {enumName(page.route), page.pageKey, page.page, page.location, params, identityKeyOf(page)};
}

QList<RoutedPage> RouterViewModel::branchPages(int branch) const
{
    QList<RoutedPage> pages;
    // An index out of range and a branch with nothing remembered both give an empty list. The
    // range test must come first, as it guards the array access.
    if (branch < 0 || branch >= kShellBranchCount || !branches_[branch]) {
        return pages;
    }
    for (const PageMatch& page : branches_[branch]->pages) {
        pages.append(routedPage(page));
    }
    return pages;
}

void RouterViewModel::go(const QString& location)
{
    router_->go(location);
}

void RouterViewModel::push(const QString& location)
{
    router_->push(location);
}

void RouterViewModel::pop()
{
    router_->pop();
}

void RouterViewModel::selectBranch(int branch)
{
    // The cast below would accept any number, so the range is checked before it.
    if (branch < 0 || branch >= kShellBranchCount) {
        return;
    }
    router_->switchBranch(static_cast<ShellBranch>(branch), false);
}

int RouterViewModel::transitionMs(PageKind pageKind, bool reverse, bool reducedMotion) const
{
    const PageTransition transition = routePageTransition(pageKind, reducedMotion);
    if (!transition.animated) {
        return 0;
    }
    return reverse ? transition.reverseMs : transition.forwardMs;
}

bool RouterViewModel::fadeOnly(PageKind pageKind) const
{
    // Asked without reduced motion, so the answer depends on the page kind alone.
    return routePageTransition(pageKind, false).fadeOnly;
}

} // namespace tarlo
