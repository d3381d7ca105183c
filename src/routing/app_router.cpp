/*
 * Turns locations into the page stack to show and keeps a separate stack for each shell branch.
 * go, push, replace and setRedirectInputs resolve a location through the session redirect; a new
 * stack ends in show, which saves it under its branch, makes it current and emits changed.
 * pushedFrom_ remembers, by page key, the configuration a push into another branch came from, so
 * pop can return there.
 */
#include "routing/app_router.h"

namespace tarlo {

QString RouteConfiguration::effectiveLocation() const
{
    if (!pages.isEmpty() && pages.last().pushed) {
        return pages.last().location;
    }
    return location;
}

AppRouter::AppRouter(SessionRedirectInputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(inputs)
{
    const ResolvedLocation first = resolve(QStringLiteral("/"));
    RouteConfiguration configuration = first.match
        ? RouteConfiguration{first.location, first.match->pages, first.match->branch, false}
        : errorConfiguration(first.location);
    // Set directly, without show, so no changed is emitted during construction.
    current_ = configuration;
    if (configuration.branch) {
        branchStacks_[int(*configuration.branch)] = configuration.pages;
    }
}

ResolvedLocation AppRouter::resolve(const QString& location) const
{
    return resolveLocation(location, appRedirect(inputs_));
}

// Without a branch, show leaves the kept stacks alone, and the error flag makes canPop false.
RouteConfiguration AppRouter::errorConfiguration(const QString& location)
{
    PageMatch page;
    page.route = RouteId::notFound;
    page.pageKey = QStringLiteral("error");
    page.location = location;
    page.page = PageKind::plain;
    return RouteConfiguration{location, {page}, std::nullopt, true};
}

void AppRouter::show(RouteConfiguration configuration)
{
    if (configuration.branch) {
        // Must come before the move below, after which the pages can no longer be relied on.
        branchStacks_[int(*configuration.branch)] = configuration.pages;
    }
    current_ = std::move(configuration);
    emit changed();
}

void AppRouter::go(const QString& location)
{
    const ResolvedLocation resolved = resolve(location);
    if (!resolved.match) {
        show(errorConfiguration(resolved.location));
        return;
    }
    show(RouteConfiguration{resolved.location, resolved.match->pages, resolved.match->branch, false});
}

void AppRouter::push(const QString& location, std::optional<AlbumDetailRouteRequest> request)
{
    const ResolvedLocation resolved = resolve(location);
    if (!resolved.match || !resolved.match->branch) {
        // Outside the shell there is no stack to push onto.
        go(location);
        return;
    }
    const ShellBranch branch = *resolved.match->branch;
    // The new page goes on top of what the target branch last showed; a branch with nothing kept
    // starts from the first page of the match.
    QList<PageMatch> stack = current_.branch == branch ? current_.pages : branchStacks_[int(branch)];
    if (stack.isEmpty()) {
        stack = resolved.match->pages.mid(0, 1);
    }
    const PageMatch page = pushedPage(resolved, std::move(request));
    stack.append(page);
    if (current_.branch != branch) {
        // With [a] showing in one branch and [b] kept in another, pushing c into the second shows
        // [b, c]; pop then leaves [b] there and shows [a] again.
        pushedFrom_.insert(page.pageKey, current_);
    }
    show(RouteConfiguration{resolved.location, stack, branch, false});
}

PageMatch AppRouter::pushedPage(const ResolvedLocation& resolved, std::optional<AlbumDetailRouteRequest> request)
{
    PageMatch page = resolved.match->pages.last();
    page.pushed = true;
    // The counter gives each push its own key, so the same location pushed twice stays two pages
    // with separate pushedFrom_ entries.
    page.pageKey = QStringLiteral("pushed:%1").arg(++pushCounter_);
    page.location = resolved.location;
    if (page.route == RouteId::album) {
        page.albumRequest = request.value_or(AlbumDetailRouteRequest{});
        // heroTag wins over fadeOnly when both are set.
        page.page = page.albumRequest->heroTag ? PageKind::hero
            : page.albumRequest->fadeOnly       ? PageKind::fade
                                                : PageKind::standard;
    }
    return page;
}

void AppRouter::replace(const QString& location)
{
    const ResolvedLocation resolved = resolve(location);
    // Only a page above the branch's root can give its place to another
    // page of the same branch; anything else is a plain go.
    if (!resolved.match || !resolved.match->branch || current_.error || current_.branch != resolved.match->branch ||
        current_.pages.size() < 2) {
        go(location);
        return;
    }
    QList<PageMatch> stack = current_.pages;
    const PageMatch replaced = stack.takeLast();
    // [a, b] becomes [a, c], and c counts as pushed even if b did not.
    const PageMatch page = pushedPage(resolved, std::nullopt);
    stack.append(page);
    // Pushed from another branch: the new page pops back there too.
    if (replaced.pushed && pushedFrom_.contains(replaced.pageKey)) {
        pushedFrom_.insert(page.pageKey, pushedFrom_.take(replaced.pageKey));
    }
    show(RouteConfiguration{resolved.location, stack, resolved.match->branch, false});
}

bool AppRouter::canPop() const
{
    return !current_.error && current_.pages.size() > 1;
}

void AppRouter::pop()
{
    if (!canPop()) {
        return;
    }
    if (const PageMatch& top = current_.pages.last(); top.pushed && pushedFrom_.contains(top.pageKey)) {
        // Leave the other branch's stack as it was before the push.
        RouteConfiguration beneath = current_;
        // beneath is a copy, so removing its last page detaches its list and top still refers into
        // current_.
        beneath.pages.removeLast();
        if (beneath.branch) {
            branchStacks_[int(*beneath.branch)] = beneath.pages;
        }
        show(pushedFrom_.take(top.pageKey));
        return;
    }
    RouteConfiguration next = current_;
    next.pages.removeLast();
    // The page uncovered brings its own location.
    next.location = next.pages.last().location;
    show(next);
}

void AppRouter::switchBranch(ShellBranch branch, bool initialLocation)
{
    const QList<PageMatch>& kept = branchStacks_[int(branch)];
    // A kept stack is shown as it is, without resolving; only the go path runs the redirect.
    if (initialLocation || kept.isEmpty()) {
        go(shellBranchLocation(branch));
        return;
    }
    // The top page's location carries the query of the whole.
    show(RouteConfiguration{kept.last().location, kept, branch, false});
}

void AppRouter::restore(const RouteConfiguration& configuration)
{
    show(configuration);
}

void AppRouter::setRedirectInputs(const SessionRedirectInputs& inputs)
{
    // Kept for the shell's return, a signed-out session's pages would open
    // again for the next account and ask the server for their old ids.
    if (inputs.phase == SessionRoutePhase::unauthenticated && inputs_.phase != SessionRoutePhase::unauthenticated) {
        for (QList<PageMatch>& stack : branchStacks_) {
            stack.clear();
        }
        pushedFrom_.clear();
    }
    inputs_ = inputs;
    // Resolved with the new inputs: when the location comes out unchanged and still matches, the
    // stack stays as it is, pushed pages included, since go would rebuild it and drop them.
    const ResolvedLocation resolved = resolve(current_.effectiveLocation());
    if (resolved.location != current_.effectiveLocation() || !resolved.match) {
        go(current_.effectiveLocation());
    }
}

} // namespace tarlo
