#pragma once

#include "features/library/domain/required_library_rebuild.h"
#include "features/server/data/initial_sync_requirement.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tarlo {

// QML names a member through its enumeration (Routes.PageKind.plain): the
// enumerations share member names.
namespace RouteEnums {
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// The shell's branches in branch order; the index is the position.
enum class ShellBranch { home, library, search, settings };
Q_ENUM_NS(ShellBranch)

enum class SettingsPage {
    server,
    integrations,
    cache,
    downloads,
    sync,
    playback,
    equalizer,
    themes,
    interface,
    haptics,
    about,
    desktop,
    shortcuts,
    unavailableItems
};
Q_ENUM_NS(SettingsPage)

// Every screen a location can show; notFound is the router's error page.
enum class RouteId {
    login,
    initialSync,
    onboarding,
    libraryRebuild,
    home,
    library,
    artist,
    artistTopTracks,
    genre,
    album,
    playlist,
    listenBrainzWeekly,
    trending,
    likedArtists,
    likedAlbums,
    search,
    settings,
    settingsServer,
    integrations,
    unavailableItems,
    cache,
    downloads,
    equalizer,
    playback,
    matchFlow,
    matchFlowSongSearch,
    sync,
    themes,
    interfaceSettings,
    about,
    changelog,
    privacy,
    haptics,
    desktop,
    shortcuts,
    notFound
};
Q_ENUM_NS(RouteId)

// How a page comes and goes: the platform default, or one of the three
// transition pages.
enum class PageKind { plain, standard, fade, hero };
Q_ENUM_NS(PageKind)
} // namespace RouteEnums

using RouteEnums::PageKind;
using RouteEnums::RouteId;
using RouteEnums::SettingsPage;
using RouteEnums::ShellBranch;

inline constexpr int kShellBranchCount = 4;
QString shellBranchLocation(ShellBranch branch);
QString settingsPageSegment(SettingsPage page);
QString settingsPageLocation(SettingsPage page);
QString rebuildReasonQueryText(RequiredLibraryRebuildReason reason);
std::optional<RequiredLibraryRebuildReason> rebuildReasonFromQueryText(const QString& text);

// The texts of the router's error page.
struct RouteNotFoundTexts {
    static constexpr const char* title = "Page Not Found";
    static constexpr const char* message = "This page is no longer available.";
    static constexpr const char* goHome = "Go to Home";
    static constexpr const char* homeLocation = "/";
};

// A location of the application: the path as written (percent-encoded) and
// the decoded query values in their order.
struct AppLocation {
    QString path;
    QList<std::pair<QString, QString>> query;

    static AppLocation parse(const QString& text);
    std::optional<QString> queryValue(const QString& key) const;
    // A query flag is set only by the exact value "1".
    bool flag(const QString& key) const { return queryValue(key) == QStringLiteral("1"); }
    QString toString() const;
};

// Location builders. Each path parameter is percent-encoded as exactly one
// segment, so ids holding "/", "?", "#", "%" or spaces survive the trip.
QString encodeSegment(const QString& value);
// Keeps the entries whose value is present and not blank, trimmed.
QString locationWithQuery(const QString& path, const QList<std::pair<QString, std::optional<QString>>>& query);
QString artistLocation(const QString& artistId, const std::optional<QString>& name = std::nullopt);
QString artistTopTracksLocation(const QString& artistId);
QString genreLocation(const QString& genreKey);
QString albumLocation(const QString& albumId, const std::optional<QString>& name = std::nullopt,
                      const std::optional<QString>& artist = std::nullopt);
QString playlistLocation(const QString& playlistId);
QString listenBrainzWeeklyLocation(const QString& sourcePatch);
// Where a playlist row opens: "virtual:trending:deezer" the trending page,
// "virtual:listenbrainz:<patch>" that weekly playlist, anything else the
// playlist page. None for a ListenBrainz id whose rest is no source patch.
std::optional<QString> openPlaylistLocation(const QString& playlistId);
// The id form of a ListenBrainz source patch: lower-case ASCII letters,
// digits and "-".
bool isListenBrainzSourcePatch(const QString& text);
QString matchFlowSongSearchLocation(const QString& flowId);
QString librarySectionLocation(const QString& sectionName);
QString requiredLibraryRebuildLocation(RequiredLibraryRebuildReason reason, bool allowMeteredBroadOverride = false,
                                       bool homeWarmupEligible = false);

// The extra object of an album location.
struct AlbumDetailRouteRequest {
    std::optional<QString> heroTag;
    bool fadeOnly = true; // the default when a location arrives without one
    bool operator==(const AlbumDetailRouteRequest&) const = default;
};

// One page of a matched location, root first.
struct PageMatch {
    RouteId route = RouteId::notFound;
    QString pageKey;  // the route pattern of a routed page, a key of its own for a pushed one
    QString location; // the page's own location; the top page carries the query
    QHash<QString, QString> params; // decoded once
    PageKind page = PageKind::plain;
    bool pushed = false;
    std::optional<AlbumDetailRouteRequest> albumRequest;
    bool operator==(const PageMatch&) const = default;
};

// The result of matching a path against the route table.
struct RouteMatch {
    RouteId route = RouteId::notFound;
    QString matchedPath;
    QHash<QString, QString> params;
    std::optional<ShellBranch> branch; // none outside the shell
    QList<PageMatch> pages;
    std::optional<QString> routeRedirect; // a route's own redirect
};

// None when no route matches (or a parameter is not acceptable).
std::optional<RouteMatch> matchLocation(const AppLocation& location);

// The three values the session redirect reads.
struct SessionRedirectInputs {
    SessionRoutePhase phase = SessionRoutePhase::loading;
    std::optional<bool> cacheUpgradeRequired;
    std::optional<bool> onboardingRequired;
};

// The location to go to for a target, or none to stay.
std::optional<QString> sessionRedirect(const AppLocation& target, const SessionRedirectInputs& inputs);

struct ResolvedLocation {
    QString location;                // where the navigation ends (the error page keeps the last asked)
    std::optional<RouteMatch> match; // none: the error page
    int redirects = 0;
};

inline constexpr int kRedirectLimit = 5;
using RedirectFunction = std::function<std::optional<QString>(const AppLocation&, const RouteMatch*)>;
// The session redirect, then the matched route's own redirect.
RedirectFunction appRedirect(const SessionRedirectInputs& inputs);
// Follows redirects; more than five in a row, or a loop, ends on the error page.
ResolvedLocation resolveLocation(const QString& text, const RedirectFunction& redirect);

// Durations of a transition page (milliseconds); hero and reduced motion do not animate.
struct PageTransition {
    bool animated = false; // the page itself animates (else the child shows as it is)
    int forwardMs = 0;
    int reverseMs = 0;
    bool fadeOnly = false;
    // A shared-element flight moves the page; the durations time the flight.
    bool heroDriven = false;
    bool operator==(const PageTransition&) const = default;
};
// The transition page of a standard, fade or hero route.
PageTransition buildRoutePage(bool fadeOnly, bool heroDriven, bool reducedMotion);
PageTransition routePageTransition(PageKind page, bool reducedMotion);

} // namespace tarlo
