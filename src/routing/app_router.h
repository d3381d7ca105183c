#pragma once

#include "routing/app_routes.h"

#include <QObject>

#include <array>
#include <optional>

namespace tarlo {

// The router's full state at one moment: the pages shown, root first, and
// where they lie. error: the location matched nothing (the error page).
struct RouteConfiguration {
    QString location; // the asked location after redirects
    QList<PageMatch> pages;
    std::optional<ShellBranch> branch;
    bool error = false;

    // The location of the top page: a pushed page's own, else the whole one.
    QString effectiveLocation() const;
    bool operator==(const RouteConfiguration&) const = default;
};

// The application's router: the route table, the redirects of the session,
// and one page stack per shell branch (a branch keeps its stack while
// another is shown). Runs on the UI thread.
class AppRouter : public QObject {
    Q_OBJECT

public:
    explicit AppRouter(SessionRedirectInputs inputs = {}, QObject* parent = nullptr);

    // Replaces the current stack with the pages of the location.
    void go(const QString& location);
    // Puts the location's page above the current one; back returns to it.
    void push(const QString& location, std::optional<AlbumDetailRouteRequest> request = std::nullopt);
    // Puts the location's page in place of the top page (a push that
    // replaces): back goes where back went from the replaced page.
    void replace(const QString& location);
    bool canPop() const;
    void pop();
    // Shows the branch with the stack it kept, or its root location when
    // asked for or never shown.
    void switchBranch(ShellBranch branch, bool initialLocation);
    // Shows exactly a recorded configuration (its branch with its stack).
    void restore(const RouteConfiguration& configuration);

    const RouteConfiguration& configuration() const { return current_; }
    // The pages the branch keeps while another is shown; empty when it was
    // never shown or its session ended.
    const QList<PageMatch>& branchStack(ShellBranch branch) const { return branchStacks_[int(branch)]; }
    QString location() const { return current_.location; }

    // A change of the session inputs runs the redirect again for where the
    // router is. A sign-out drops the pages the branches kept.
    void setRedirectInputs(const SessionRedirectInputs& inputs);
    const SessionRedirectInputs& redirectInputs() const { return inputs_; }

signals:
    void changed();

private:
    ResolvedLocation resolve(const QString& location) const;
    void show(RouteConfiguration configuration);
    // The location's page as pushed onto the stack, with a key of its own.
    PageMatch pushedPage(const ResolvedLocation& resolved, std::optional<AlbumDetailRouteRequest> request);
    static RouteConfiguration errorConfiguration(const QString& location);

    SessionRedirectInputs inputs_;
    RouteConfiguration current_;
    std::array<QList<PageMatch>, kShellBranchCount> branchStacks_;
    // A page pushed from another branch (or from outside the shell) pops
    // back to where it was pushed from.
    QHash<QString, RouteConfiguration> pushedFrom_;
    int pushCounter_ = 0;
};

} // namespace tarlo
