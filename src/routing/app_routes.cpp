/*
 * Turns location text into the stack of pages to show, and builds such texts from ids and
 * enumeration values. The path parts meet in resolveLocation: it parses the text, matches it
 * against a static tree of routes, asks the redirect function for another target and repeats until
 * a location stays, loops or passes the limit. Matching walks the tree depth first and gathers one
 * page for each route with a screen. The builders encode ids into single segments, and the matcher
 * splits before it decodes, so the two sides must change together. The table is built once and is
 * the only state kept; everything else is computed from the arguments.
 */
#include "routing/app_routes.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace tarlo {

namespace {

// E must be registered with Qt's meta-object system, here through Q_ENUM_NS. The text is the
// enumerator's spelling in the source, so renaming one changes what callers build from it.
template <typename E>
QString memberName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

// Only %XX sequences are decoded; a "+" stays a plus sign and does not become a space.
QString decodeComponent(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

QString shellBranchLocation(ShellBranch branch)
{
    switch (branch) {
    case ShellBranch::home:
        return QStringLiteral("/");
    case ShellBranch::library:
        return QStringLiteral("/library");
    case ShellBranch::search:
        return QStringLiteral("/search");
    case ShellBranch::settings:
        return QStringLiteral("/settings");
    }
    // Reached only by a value outside the enumeration; such a value falls back to home.
    return QStringLiteral("/");
}

// The segment must equal the path of a child of "/settings" in the route table. Apart from the
// hyphenated unavailable-items it is the enumerator's own name, so renaming an enumerator without
// its route breaks the link.
QString settingsPageSegment(SettingsPage page)
{
    return page == SettingsPage::unavailableItems ? QStringLiteral("unavailable-items") : memberName(page);
}

QString settingsPageLocation(SettingsPage page)
{
    return QStringLiteral("/settings/") + settingsPageSegment(page);
}

QString rebuildReasonQueryText(RequiredLibraryRebuildReason reason)
{
    switch (reason) {
    case RequiredLibraryRebuildReason::initialLogin:
        return QStringLiteral("initial-login");
    case RequiredLibraryRebuildReason::manualCacheReset:
        return QStringLiteral("manual-cache-reset");
    case RequiredLibraryRebuildReason::cacheUpgrade:
        return QStringLiteral("cache-upgrade");
    case RequiredLibraryRebuildReason::playbackRecovery:
        return QStringLiteral("playback-recovery");
    }
    return {};
}

// Searches through rebuildReasonQueryText so that both directions share one set of texts. A new
// reason must be added to this list as well, or its text will be written but not read back. Empty
// or unknown text gives none.
std::optional<RequiredLibraryRebuildReason> rebuildReasonFromQueryText(const QString& text)
{
    for (auto reason : {RequiredLibraryRebuildReason::initialLogin, RequiredLibraryRebuildReason::manualCacheReset,
                        RequiredLibraryRebuildReason::cacheUpgrade, RequiredLibraryRebuildReason::playbackRecovery}) {
        if (rebuildReasonQueryText(reason) == text) {
            return reason;
        }
    }
    return std::nullopt;
}

AppLocation AppLocation::parse(const QString& text)
{
    QString rest = text;
    // The fragment goes first, so a "?" behind the "#" never starts a query.
    if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0) {
        rest.truncate(hash);
    }
    AppLocation location;
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    location.path = question >= 0 ? rest.left(question) : rest;
    // Text such as "?a=1", or no text at all, means the root path.
    if (location.path.isEmpty()) {
        location.path = QStringLiteral("/");
    }
    if (question >= 0) {
        const QString query = rest.mid(question + 1);
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its value.
        // Only the first "=" divides: "k=a=b" gives the key "k" with the value "a=b", and a bare
        // "k" gives an empty value.
        for (const QString& part : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const qsizetype equals = part.indexOf(QLatin1Char('='));
            const QString key = equals >= 0 ? part.left(equals) : part;
            const QString value = equals >= 0 ? part.mid(equals + 1) : QString();
            location.query.append({decodeComponent(key), decodeComponent(value)});
        }
    }
    return location;
}

// The first entry wins when a key is repeated. A key present without a value gives an empty
// string, which differs from none.
std::optional<QString> AppLocation::queryValue(const QString& key) const
{
    for (const auto& [k, v] : query) {
        if (k == key) {
            return v;
        }
    }
    return std::nullopt;
}

// Writes the path as it stands and encodes the query afresh, so different spellings of one query
// become the same text: "/library?section" and "/library?section=" both end as the latter.
// resolveLocation relies on this to recognise a location it has visited.
QString AppLocation::toString() const
{
    if (query.isEmpty()) {
        return path;
    }
    QStringList parts;
    for (const auto& [k, v] : query) {
        parts.append(encodeSegment(k) + QLatin1Char('=') + encodeSegment(v));
    }
    return path + QLatin1Char('?') + parts.join(QLatin1Char('&'));
}

// The encoded form is pure ASCII, so the Latin-1 conversion loses nothing. "AC/DC" becomes
// "AC%2FDC", one segment that matchNode decodes back.
QString encodeSegment(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The path is taken as already encoded, while the query values must be raw, since toString encodes
// them.
QString locationWithQuery(const QString& path, const QList<std::pair<QString, std::optional<QString>>>& query)
{
    AppLocation location{path, {}};
    for (const auto& [key, value] : query) {
        if (value && !value->trimmed().isEmpty()) {
            location.query.append({key, value->trimmed()});
        }
    }
    return location.toString();
}

// An empty id leaves "/library/artists/", which matches no route because the parameter's segment
// is missing.
QString artistLocation(const QString& artistId, const std::optional<QString>& name)
{
    return locationWithQuery(QStringLiteral("/library/artists/") + encodeSegment(artistId),
                             {{QStringLiteral("name"), name}});
}

QString artistTopTracksLocation(const QString& artistId)
{
    return QStringLiteral("/library/artists/") + encodeSegment(artistId) + QStringLiteral("/top-tracks");
}

QString genreLocation(const QString& genreKey)
{
    return QStringLiteral("/library/genres/") + encodeSegment(genreKey);
}

QString albumLocation(const QString& albumId, const std::optional<QString>& name, const std::optional<QString>& artist)
{
    return locationWithQuery(QStringLiteral("/library/albums/") + encodeSegment(albumId),
                             {{QStringLiteral("name"), name}, {QStringLiteral("artist"), artist}});
}

QString playlistLocation(const QString& playlistId)
{
    return QStringLiteral("/library/playlists/") + encodeSegment(playlistId);
}

QString listenBrainzWeeklyLocation(const QString& sourcePatch)
{
    return QStringLiteral("/library/listenbrainz/") + encodeSegment(sourcePatch);
}

// The anchors cover the whole text: "\z" also refuses a trailing line break, which "$" would let
// through. Empty text fails because at least one character is required.
bool isListenBrainzSourcePatch(const QString& text)
{
    static const QRegularExpression kPatch(QStringLiteral("\\A[a-z0-9-]+\\z"));
    return kPatch.match(text).hasMatch();
}

std::optional<QString> openPlaylistLocation(const QString& playlistId)
{
    if (playlistId == QLatin1String("virtual:trending:deezer")) {
        return QStringLiteral("/library/trending");
    }
    static const QString listenBrainz = QStringLiteral("virtual:listenbrainz:");
    if (playlistId.startsWith(listenBrainz)) {
        // The rest becomes a path segment of another page: only a real patch
        // may, never a path of its own choosing.
        const QString patch = playlistId.mid(listenBrainz.size());
        if (!isListenBrainzSourcePatch(patch)) {
            return std::nullopt;
        }
        return listenBrainzWeeklyLocation(patch);
    }
    // Other ids that begin with "virtual:" also end here, as ordinary playlist ids with their
    // colons encoded.
    return playlistLocation(playlistId);
}

QString matchFlowSongSearchLocation(const QString& flowId)
{
    return QStringLiteral("/settings/playback/match-flow/") + encodeSegment(flowId) + QStringLiteral("/search");
}

QString librarySectionLocation(const QString& sectionName)
{
    return locationWithQuery(QStringLiteral("/library"), {{QStringLiteral("section"), sectionName}});
}

// The optional flags are written only when set, since a missing flag reads as false. A cache
// upgrade with warm-up gives "/library-rebuild?reason=cache-upgrade&homeWarmupEligible=1", the
// form sessionRedirect checks for before it lets the target stay.
QString requiredLibraryRebuildLocation(RequiredLibraryRebuildReason reason, bool allowMeteredBroadOverride,
                                       bool homeWarmupEligible)
{
    QString location = QStringLiteral("/library-rebuild?reason=") + rebuildReasonQueryText(reason);
    if (allowMeteredBroadOverride) {
        location += QStringLiteral("&metered=1");
    }
    if (homeWarmupEligible) {
        location += QStringLiteral("&homeWarmupEligible=1");
    }
    return location;
}

namespace {

using RouteRedirect = std::function<std::optional<QString>(const AppLocation&)>;

// One node of the route tree. A node may span several segments, such as "artists/:id", where a
// leading ":" marks a parameter. An id left at notFound means the node adds no page to the stack.
struct RouteNode {
    QString path; // relative to the parent; top-level paths begin with "/"
    RouteId id = RouteId::notFound;
    PageKind page = PageKind::standard;
    QList<RouteNode> children;
    RouteRedirect redirect;                         // a redirect-only route has no screen
    std::function<bool(const QString&)> acceptParam; // for the one parameter of the route
    std::optional<ShellBranch> branch;               // set on the four branch roots
};

RouteNode screen(const char* path, RouteId id, PageKind page = PageKind::standard, QList<RouteNode> children = {})
{
    RouteNode node;
    node.path = QString::fromLatin1(path);
    node.id = id;
    node.page = page;
    node.children = std::move(children);
    return node;
}

// The id stays notFound, so the match has no screen of its own and depends on its redirect being
// followed.
RouteNode redirectTo(const QString& path, const QString& target)
{
    RouteNode node;
    node.path = path;
    // The target is captured by value because the node lives in the static table, long after the
    // argument is gone.
    node.redirect = [target](const AppLocation&) { return std::optional<QString>(target); };
    return node;
}

RouteNode branchRoot(const char* path, RouteId id, ShellBranch branch, QList<RouteNode> children = {})
{
    RouteNode node = screen(path, id, PageKind::plain, std::move(children));
    node.branch = branch;
    return node;
}

QList<RouteNode> buildRouteTable()
{
    RouteNode rebuild = screen("/library-rebuild", RouteId::libraryRebuild, PageKind::plain);
    // Runs once the session redirect has nothing to say. A missing or unknown reason, or
    // initialLogin, leads home; "?reason=manual-cache-reset" stays on the rebuild page.
    rebuild.redirect = [](const AppLocation& location) -> std::optional<QString> {
        const auto reason = rebuildReasonFromQueryText(location.queryValue(QStringLiteral("reason")).value_or(QString()));
        if (!reason || *reason == RequiredLibraryRebuildReason::initialLogin) {
            return QStringLiteral("/");
        }
        return std::nullopt;
    };

    // A ListenBrainz source patch names one weekly playlist; only the id form
    // the service uses is accepted, so that no other text reaches its requests.
    RouteNode listenBrainz = screen("listenbrainz/:sourcePatch", RouteId::listenBrainzWeekly);
    listenBrainz.acceptParam = isListenBrainzSourcePatch;

    QList<RouteNode> settingsChildren = {
        screen("server", RouteId::settingsServer),
        screen("integrations", RouteId::integrations),
        screen("unavailable-items", RouteId::unavailableItems),
        screen("cache", RouteId::cache),
        screen("downloads", RouteId::downloads),
    };
    // Paths that only forward: "/settings/appearance" goes to "/settings/themes".
    const std::pair<const char*, SettingsPage> legacy[] = {
        {"group-listening", SettingsPage::server},
        {"external-services", SettingsPage::integrations},
        {"appearance", SettingsPage::themes},
        {"desktop-window", SettingsPage::desktop},
    };
    for (const auto& [path, page] : legacy) {
        settingsChildren.append(redirectTo(QString::fromLatin1(path), settingsPageLocation(page)));
    }
    RouteNode haptics = screen("haptics", RouteId::haptics);
    // Haptics exist on phones only; on the desktop the request lands on the hub.
    haptics.redirect = [](const AppLocation&) { return std::optional<QString>(QStringLiteral("/settings")); };
    // Nesting decides the stack: "/settings/playback/match-flow/f1/search" shows settings,
    // playback, match flow and the search, in that order. As ":flowId/search" is a single node,
    // "/settings/playback/match-flow/f1" alone matches nothing.
    settingsChildren += {
        screen("equalizer", RouteId::equalizer),
        screen("playback", RouteId::playback, PageKind::standard,
               {screen("match-flow", RouteId::matchFlow, PageKind::standard,
                       {screen(":flowId/search", RouteId::matchFlowSongSearch)})}),
        screen("sync", RouteId::sync),
        screen("themes", RouteId::themes),
        screen("interface", RouteId::interfaceSettings),
        screen("about", RouteId::about, PageKind::standard,
               {screen("changelog", RouteId::changelog), screen("privacy", RouteId::privacy)}),
        haptics,
        screen("desktop", RouteId::desktop),
        screen("shortcuts", RouteId::shortcuts),
    };

    // The first match in list order wins. The "/" node consumes no segment, so it passes the
    // segment check for every path; having no children, it matches only when the path has no
    // segments, and the other roots get their turn.
    return {
        screen("/login", RouteId::login, PageKind::plain),
        screen("/initial-sync", RouteId::initialSync, PageKind::plain),
        screen("/onboarding", RouteId::onboarding, PageKind::fade),
        rebuild,
        branchRoot("/", RouteId::home, ShellBranch::home),
        branchRoot("/library", RouteId::library, ShellBranch::library,
                   {
                       screen("artists/:id", RouteId::artist, PageKind::standard,
                              {screen("top-tracks", RouteId::artistTopTracks)}),
                       screen("genres/:key", RouteId::genre),
                       screen("albums/:id", RouteId::album, PageKind::fade),
                       screen("playlists/:id", RouteId::playlist),
                       listenBrainz,
                       screen("trending", RouteId::trending),
                       screen("liked-artists", RouteId::likedArtists),
                       screen("liked-albums", RouteId::likedAlbums),
                   }),
        branchRoot("/search", RouteId::search, ShellBranch::search),
        branchRoot("/settings", RouteId::settings, ShellBranch::settings, settingsChildren),
    };
}

// Built on first use and kept for the life of the program, so the reference stays valid.
const QList<RouteNode>& routeTable()
{
    static const QList<RouteNode> table = buildRouteTable();
    return table;
}

// Empty parts are dropped, so "/" has no segments and "/library/" equals "/library".
QStringList segmentsOf(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// What has been gathered on the way down to a node. matchNode takes it by value, so a failed child
// leaves its parent's copy untouched for the next sibling. The target is borrowed and must outlive
// the matching.
struct MatchState {
    const AppLocation* target = nullptr;
    QStringList segments; // raw, still percent-encoded
    std::optional<ShellBranch> branch;
    QString pattern;
    QString location;
    QHash<QString, QString> params;
    QList<PageMatch> pages;
};

// Consumes the node's segments from position on, then either ends here or tries the children. For
// "/library/artists/7" the library node takes one segment and adds its page, then "artists/:id"
// takes the other two, sets id to "7" and ends the match at position 3.
std::optional<RouteMatch> matchNode(const RouteNode& node, int position, MatchState state)
{
    const QStringList own = segmentsOf(node.path);
    // Keeps the indexing below within the list.
    if (position + own.size() > state.segments.size()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < own.size(); ++i) {
        const QString& raw = state.segments[position + i];
        // The parameter is decoded only now, after the split, so an encoded "/" in an id cannot
        // divide it. The acceptance check sees the decoded value.
        if (own[i].startsWith(QLatin1Char(':'))) {
            const QString value = decodeComponent(raw);
            if (value.isEmpty() || (node.acceptParam && !node.acceptParam(value))) {
                return std::nullopt;
            }
            state.params.insert(own[i].mid(1), value);
        } else if (own[i] != raw) {
            return std::nullopt;
        }
        // Keeps the encoded form, so that the page's location can be parsed again to the same
        // parameters.
        state.location += QLatin1Char('/') + raw;
    }
    position += int(own.size());
    // Descendants inherit the branch through the state; routes outside the shell never set it.
    if (node.branch) {
        state.branch = node.branch;
    }
    // A relative path is joined to the parent's pattern, with a root "/" dropped to avoid "//".
    // The pattern holds parameter names, not values, so artists 7 and 8 get the same page key.
    state.pattern = node.path.startsWith(QLatin1Char('/')) ? node.path
        : (state.pattern == QLatin1String("/") ? QString() : state.pattern) + QLatin1Char('/') + node.path;
    const QString pageLocation = state.location.isEmpty() ? QStringLiteral("/") : state.location;
    if (node.id != RouteId::notFound) {
        // The parameters include those of the parents, so the top-tracks page also carries the
        // artist's id.
        state.pages.append(PageMatch{node.id, state.pattern, pageLocation, state.params, node.page, false, {}});
    }
    if (position == state.segments.size()) {
        RouteMatch match;
        match.route = node.id;
        match.matchedPath = pageLocation;
        match.params = state.params;
        match.branch = state.branch;
        match.pages = state.pages;
        // Only the node that ends the match is asked; a parent's redirect does not run for its
        // children.
        if (node.redirect) {
            match.routeRedirect = node.redirect(*state.target);
        }
        return match;
    }
    for (const RouteNode& child : node.children) {
        if (auto found = matchNode(child, position, state)) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<RouteMatch> matchLocation(const AppLocation& location)
{
    // Empty segments ("//") name nothing.
    if (location.path.contains(QStringLiteral("//"))) {
        // segmentsOf would drop the empty part, and "/library//artists/7" would otherwise match as
        // the artist page.
        return std::nullopt;
    }
    MatchState state;
    state.target = &location;
    state.segments = segmentsOf(location.path);
    for (const RouteNode& node : routeTable()) {
        if (auto match = matchNode(node, 0, state)) {
            // Lower pages keep their bare paths: "/library/albums/3?name=X" yields "/library" and
            // then the full text.
            if (!match->pages.isEmpty()) {
                // The top page carries the query.
                match->pages.last().location = AppLocation{match->pages.last().location, location.query}.toString();
            }
            return match;
        }
    }
    return std::nullopt;
}

// Checks run by priority: sign-in, cache upgrade, initial sync, onboarding, and last the pages a
// ready session should leave. Each returned location must give none when it is checked again with
// the same inputs; otherwise resolveLocation sees a loop and shows the error page.
std::optional<QString> sessionRedirect(const AppLocation& target, const SessionRedirectInputs& inputs)
{
    const QString& path = target.path;
    const bool atLogin = path == QLatin1String("/login");
    const bool atInitialSync = path == QLatin1String("/initial-sync");
    const bool atOnboarding = path == QLatin1String("/onboarding");
    const bool review = target.flag(QStringLiteral("review"));
    const bool warm = target.flag(QStringLiteral("homeWarmupEligible"));
    const bool atUpgradeRebuild = path == QLatin1String("/library-rebuild")
        && target.queryValue(QStringLiteral("reason")) == QStringLiteral("cache-upgrade");

    switch (inputs.phase) {
    case SessionRoutePhase::loading:
        return std::nullopt;
    case SessionRoutePhase::unauthenticated:
        return atLogin ? std::nullopt : std::optional<QString>(QStringLiteral("/login"));
    default:
        break;
    }
    // Unset means not known yet, so the target stays. The check also guards the dereference below.
    if (!inputs.cacheUpgradeRequired) {
        return std::nullopt;
    }
    if (*inputs.cacheUpgradeRequired) {
        // An unset onboarding value counts as not eligible here. The flag in the location must
        // agree with it: when onboarding is required, a rebuild location without the flag is
        // redirected once to the one with it.
        const bool eligible = inputs.onboardingRequired == true;
        if (atUpgradeRebuild && warm == eligible) {
            return std::nullopt;
        }
        return requiredLibraryRebuildLocation(RequiredLibraryRebuildReason::cacheUpgrade, false, eligible);
    }
    if (inputs.phase == SessionRoutePhase::initialSyncRequired) {
        // While the onboarding need is unknown, the sync page stays whatever its query says.
        if (!inputs.onboardingRequired) {
            return atInitialSync ? std::nullopt : std::optional<QString>(QStringLiteral("/initial-sync"));
        }
        const bool onboarding = *inputs.onboardingRequired;
        if (atInitialSync && warm == onboarding) {
            return std::nullopt;
        }
        return onboarding ? QStringLiteral("/initial-sync?homeWarmupEligible=1") : QStringLiteral("/initial-sync");
    }
    if (!inputs.onboardingRequired) {
        return std::nullopt;
    }
    if (*inputs.onboardingRequired) {
        if (atOnboarding) {
            return std::nullopt;
        }
        // The flag is read as homeWarmupEligible and passed on as homeWarmup. A session that
        // finishes at "/initial-sync?homeWarmupEligible=1" and still needs onboarding goes to
        // "/onboarding?homeWarmup=1".
        return warm ? QStringLiteral("/onboarding?homeWarmup=1") : QStringLiteral("/onboarding");
    }
    // With "review=1" a finished user may open onboarding again.
    if (atLogin || atInitialSync || (atOnboarding && !review)) {
        return QStringLiteral("/");
    }
    return std::nullopt;
}

// The function holds a copy of the inputs, so a later change needs a new function. As the session
// goes first, a signed-out request for "/settings/appearance" leads to "/login", not to the themes
// page.
RedirectFunction appRedirect(const SessionRedirectInputs& inputs)
{
    return [inputs](const AppLocation& target, const RouteMatch* match) -> std::optional<QString> {
        if (auto session = sessionRedirect(target, inputs)) {
            return session;
        }
        if (match && match->routeRedirect) {
            return match->routeRedirect;
        }
        return std::nullopt;
    };
}

ResolvedLocation resolveLocation(const QString& text, const RedirectFunction& redirect)
{
    ResolvedLocation result;
    QSet<QString> visited;
    QString current = text;
    for (;;) {
        const AppLocation location = AppLocation::parse(current);
        const QString key = location.toString();
        // Set before any exit, so the result names the last location asked even when it fails.
        result.location = key;
        if (visited.contains(key)) {
            result.match.reset(); // a loop
            return result;
        }
        visited.insert(key);
        const std::optional<RouteMatch> match = matchLocation(location);
        // The pointer refers to this round's local match and is valid only during the call.
        const std::optional<QString> next = redirect(location, match ? &*match : nullptr);
        if (!next) {
            // A match without a screen counts as no match if the redirect function chose not to
            // follow its redirect.
            result.match = match && match->route != RouteId::notFound ? match : std::nullopt;
            return result;
        }
        // Five redirects may be followed; the sixth makes the count 6 and ends the search without
        // a match.
        if (++result.redirects > kRedirectLimit) {
            result.match.reset();
            return result;
        }
        current = *next;
    }
}

// With reduced motion both durations stay 0. A hero page keeps 280 ms forward and 220 ms back
// although it is not animated itself, because its flight uses them.
PageTransition buildRoutePage(bool fadeOnly, bool heroDriven, bool reducedMotion)
{
    PageTransition page;
    page.fadeOnly = fadeOnly;
    page.heroDriven = heroDriven;
    if (!reducedMotion) {
        page.forwardMs = fadeOnly ? 180 : 280;
        page.reverseMs = fadeOnly ? 180 : 220;
    }
    // The flight of a hero page replaces the page's own animation.
    page.animated = !heroDriven && !reducedMotion;
    return page;
}

PageTransition routePageTransition(PageKind page, bool reducedMotion)
{
    switch (page) {
    case PageKind::plain:
        return {};
    case PageKind::hero:
        // Hero tags are only given to pages that are not fade-only.
        return buildRoutePage(false, true, reducedMotion);
    case PageKind::fade:
        return buildRoutePage(true, false, reducedMotion);
    case PageKind::standard:
        return buildRoutePage(false, false, reducedMotion);
    }
    return {};
}

} // namespace tarlo
