/*
 * Checks how a location string becomes a page. A location is parsed, matched to a route with its
 * parameters and page stack, and passed through a redirect function that may send it elsewhere,
 * again and again until it settles or too many redirects have been made. The session's state is
 * put into such a function by appRedirect, and the table of cases covers what it decides. Further
 * tests take the location builders the other way, build then match, so that ids and query values
 * survive the trip. The last ones cover page transitions and playlist rows.
 */
#include <gtest/gtest.h>

#include "routing/app_routes.h"

namespace tarlo {
namespace {

using Phase = SessionRoutePhase;

// An empty optional means that the answer is not known yet, which the redirects treat differently
// from false.
SessionRedirectInputs inputs(Phase phase, std::optional<bool> cacheUpgrade, std::optional<bool> onboarding)
{
    return SessionRedirectInputs{phase, cacheUpgrade, onboarding};
}

// A signed-in session that owes neither an upgrade nor onboarding. Objects in one file are
// initialised in the order they are defined, so this must stay above the table that copies it.
const SessionRedirectInputs kReady = inputs(Phase::ready, false, false);

// `route` is what the final location must match; RouteId::notFound means that it must match
// nothing.
struct RedirectCase {
    const char* name;
    SessionRedirectInputs inputs;
    const char* from;
    const char* to; // where the navigation ends
    RouteId route;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of RedirectCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const RedirectCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionRedirects : public testing::TestWithParam<RedirectCase> {};

TEST_P(SessionRedirects, EndWhereTheSessionAllows)
{
    const RedirectCase& c = GetParam();
    // Follows the whole chain of redirects, so `to` is the place where it ends and not just the
    // first hop.
    const ResolvedLocation resolved = resolveLocation(QString::fromUtf8(c.from), appRedirect(c.inputs));
    EXPECT_EQ(resolved.location, QString::fromUtf8(c.to));
    // Both sides must agree: a match exactly when a route is expected. "/settings/Appearance" ends
    // with no match and passes as notFound.
    ASSERT_EQ(resolved.match.has_value(), c.route != RouteId::notFound);
    if (resolved.match) {
        EXPECT_EQ(resolved.match->route, c.route);
    }
}

// The phase is judged first: signed out goes to login even from an unknown path, and loading moves
// nothing. Then a cache upgrade wins over onboarding, and an unknown upgrade answer keeps the user
// in place. After that come the first sync and onboarding. The warmup mark changes its name on the
// way: "/initial-sync?homeWarmupEligible=1" becomes "/onboarding?homeWarmup=1". Cases that start
// at their own target guard against a redirect that would never settle.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionRedirects,
    testing::Values(
        RedirectCase{"signedOutLeavesSettings", inputs(Phase::unauthenticated, false, false), "/settings/about",
                     "/login", RouteId::login},
        RedirectCase{"signedOutStaysAtLogin", inputs(Phase::unauthenticated, std::nullopt, std::nullopt), "/login",
                     "/login", RouteId::login},
        RedirectCase{"signedOutUnknownGoesToLogin", inputs(Phase::unauthenticated, false, false), "/nowhere", "/login",
                     RouteId::login},
        RedirectCase{"loadingStays", inputs(Phase::loading, true, true), "/library", "/library", RouteId::library},
        RedirectCase{"upgradeCheckPendingStays", inputs(Phase::initialSyncRequired, std::nullopt, true), "/",
                     "/", RouteId::home},
        RedirectCase{"upgradeWithOnboardingDue", inputs(Phase::ready, true, true), "/",
                     "/library-rebuild?reason=cache-upgrade&homeWarmupEligible=1", RouteId::libraryRebuild},
        RedirectCase{"upgradeAlreadyThere", inputs(Phase::ready, true, true),
                     "/library-rebuild?reason=cache-upgrade&homeWarmupEligible=1",
                     "/library-rebuild?reason=cache-upgrade&homeWarmupEligible=1", RouteId::libraryRebuild},
        RedirectCase{"upgradeThereWithoutWarmup", inputs(Phase::ready, true, true),
                     "/library-rebuild?reason=cache-upgrade",
                     "/library-rebuild?reason=cache-upgrade&homeWarmupEligible=1", RouteId::libraryRebuild},
        RedirectCase{"upgradeOverManualReset", inputs(Phase::ready, true, false),
                     "/library-rebuild?reason=manual-cache-reset", "/library-rebuild?reason=cache-upgrade",
                     RouteId::libraryRebuild},
        RedirectCase{"firstSyncOnboardingUnknown", inputs(Phase::initialSyncRequired, false, std::nullopt), "/search",
                     "/initial-sync", RouteId::initialSync},
        RedirectCase{"firstSyncOnboardingDue", inputs(Phase::initialSyncRequired, false, true), "/initial-sync",
                     "/initial-sync?homeWarmupEligible=1", RouteId::initialSync},
        RedirectCase{"readyCarriesWarmupToOnboarding", inputs(Phase::ready, false, true),
                     "/initial-sync?homeWarmupEligible=1", "/onboarding?homeWarmup=1", RouteId::onboarding},
        RedirectCase{"readyOnboardingFromSettings", inputs(Phase::ready, false, true), "/settings", "/onboarding",
                     RouteId::onboarding},
        RedirectCase{"onboardingDoneLeavesOnboarding", kReady, "/onboarding", "/", RouteId::home},
        RedirectCase{"onboardingReviewStays", kReady, "/onboarding?review=1", "/onboarding?review=1",
                     RouteId::onboarding},
        RedirectCase{"onboardingReviewNotOneLeaves", kReady, "/onboarding?review=true", "/", RouteId::home},
        RedirectCase{"onboardingDueStaysOnOnboarding", inputs(Phase::ready, false, true), "/onboarding?review=1",
                     "/onboarding?review=1", RouteId::onboarding},
        RedirectCase{"onboardingDueKeepsTheWarmup", inputs(Phase::ready, false, true), "/onboarding?homeWarmup=1",
                     "/onboarding?homeWarmup=1", RouteId::onboarding},
        RedirectCase{"onboardingUnknownStaysAtInitialSync", inputs(Phase::ready, false, std::nullopt),
                     "/initial-sync?homeWarmupEligible=1", "/initial-sync?homeWarmupEligible=1",
                     RouteId::initialSync},
        RedirectCase{"onboardingUnknownStaysAtOnboarding", inputs(Phase::ready, false, std::nullopt), "/onboarding",
                     "/onboarding", RouteId::onboarding},
        RedirectCase{"readyLeavesLogin", kReady, "/login", "/", RouteId::home},
        RedirectCase{"readyLeavesInitialSync", kReady, "/initial-sync", "/", RouteId::home},
        RedirectCase{"rebuildForInitialLoginGoesHome", kReady, "/library-rebuild?reason=initial-login", "/",
                     RouteId::home},
        RedirectCase{"bareRebuildGoesHome", kReady, "/library-rebuild", "/", RouteId::home},
        RedirectCase{"rebuildWithUnknownReasonGoesHome", kReady, "/library-rebuild?reason=whatever", "/",
                     RouteId::home},
        RedirectCase{"rebuildForRecoveryStays", kReady, "/library-rebuild?reason=playback-recovery",
                     "/library-rebuild?reason=playback-recovery", RouteId::libraryRebuild},
        RedirectCase{"hapticsShowsTheHubOnDesktop", kReady, "/settings/haptics", "/settings", RouteId::settings},
        RedirectCase{"legacyGroupListening", kReady, "/settings/group-listening", "/settings/server",
                     RouteId::settingsServer},
        RedirectCase{"legacyExternalServices", kReady, "/settings/external-services", "/settings/integrations",
                     RouteId::integrations},
        RedirectCase{"legacyAppearance", kReady, "/settings/appearance", "/settings/themes", RouteId::themes},
        RedirectCase{"legacyDesktopWindow", kReady, "/settings/desktop-window", "/settings/desktop",
                     RouteId::desktop},
        RedirectCase{"legacyPathsAreCaseSensitive", kReady, "/settings/Appearance", "/settings/Appearance",
                     RouteId::notFound},
        RedirectCase{"unknownLocationIsNotFound", kReady, "/library/nothing-here", "/library/nothing-here",
                     RouteId::notFound},
        RedirectCase{"deepSettingsRoute", kReady, "/settings/playback/match-flow/f1/search",
                     "/settings/playback/match-flow/f1/search", RouteId::matchFlowSongSearch},
        RedirectCase{"changelogUnderAbout", kReady, "/settings/about/changelog?version=2.1",
                     "/settings/about/changelog?version=2.1", RouteId::changelog}));

TEST(RouteMatching, AlbumLocationCarriesItsQueryAndPages)
{
    const auto match = matchLocation(AppLocation::parse(QStringLiteral("/library/albums/42?name=Blue&artist=Joni")));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->route, RouteId::album);
    EXPECT_EQ(match->params.value(QStringLiteral("id")), QStringLiteral("42"));
    EXPECT_EQ(match->branch, ShellBranch::library);
    // The album opens on top of the library, so going back has a page to return to. A page key is
    // the route's pattern, with ":id" in place of 42.
    ASSERT_EQ(match->pages.size(), 2);
    EXPECT_EQ(match->pages[0].pageKey, QStringLiteral("/library"));
    EXPECT_EQ(match->pages[1].pageKey, QStringLiteral("/library/albums/:id"));
    // The top page's own location must carry the query, since name and artist are read from there.
    const AppLocation top = AppLocation::parse(match->pages[1].location);
    EXPECT_EQ(top.queryValue(QStringLiteral("name")), QStringLiteral("Blue"));
    EXPECT_EQ(top.queryValue(QStringLiteral("artist")), QStringLiteral("Joni"));
}

TEST(RouteMatching, IdsWithReservedCharactersRoundTripAsOneSegment)
{
    // Each id would break if pasted in as it is. "a/b" would become two segments and "what?" would
    // start a query. "%2F" must have its percent sign encoded too, or it would come back as a
    // slash, and "a+b" must not come back with a blank.
    const QString ids[] = {QStringLiteral("a/b"),   QStringLiteral("what?"),      QStringLiteral("#1"),
                           QStringLiteral("100%"),  QStringLiteral("two words"),  QStringLiteral("%2F"),
                           QStringLiteral("ü/ß?x=1&y#z"), QStringLiteral("a+b")};
    // `build` is a plain function pointer taking one string. albumLocation also accepts a name and
    // an artist, so it can't be used directly and is wrapped in a lambda that captures nothing.
    struct Builder {
        QString (*build)(const QString&);
        RouteId route;
        const char* param;
    };
    const Builder builders[] = {
        {[](const QString& id) { return albumLocation(id); }, RouteId::album, "id"},
        {[](const QString& id) { return artistLocation(id); }, RouteId::artist, "id"},
        {artistTopTracksLocation, RouteId::artistTopTracks, "id"},
        {genreLocation, RouteId::genre, "key"},
        {playlistLocation, RouteId::playlist, "id"},
        {matchFlowSongSearchLocation, RouteId::matchFlowSongSearch, "flowId"},
    };
    for (const Builder& builder : builders) {
        for (const QString& id : ids) {
            const QString location = builder.build(id);
            // Goes through the redirects as well as the matching, so an id must neither change the
            // route nor send the user elsewhere.
            const ResolvedLocation resolved = resolveLocation(location, appRedirect(kReady));
            ASSERT_TRUE(resolved.match) << location.toStdString();
            EXPECT_EQ(resolved.match->route, builder.route) << location.toStdString();
            EXPECT_EQ(resolved.match->params.value(QString::fromLatin1(builder.param)), id) << location.toStdString();
        }
    }
    // Fixes the exact spelling once: the slash becomes %2F and the blank %20. The loop alone would
    // accept any encoding that reads back.
    EXPECT_EQ(genreLocation(QStringLiteral("rock/pop jazz")), QStringLiteral("/library/genres/rock%2Fpop%20jazz"));
}

TEST(RouteMatching, QueryValuesWithReservedCharactersRoundTrip)
{
    // Holds the characters that end or split a query: "&" would start a new value, "=" split one
    // and "#" cut the rest off. The artist adds a plus sign, which must not be read as a blank.
    const QString name = QStringLiteral("Blue & Green = 100% #1?");
    const auto location = AppLocation::parse(albumLocation(QStringLiteral("7"), name, QStringLiteral("A+B")));
    EXPECT_EQ(location.queryValue(QStringLiteral("name")), name);
    EXPECT_EQ(location.queryValue(QStringLiteral("artist")), QStringLiteral("A+B"));
}

TEST(RouteMatching, ListenBrainzSourcePatchIsRestricted)
{
    EXPECT_TRUE(matchLocation(AppLocation::parse(listenBrainzWeeklyLocation(QStringLiteral("weekly-jams-2024")))));
    // The builder takes any text; the restriction takes effect when the location is matched.
    // Capitals, slashes, dots, blanks, an empty patch and the text "%00" are all refused.
    for (const char* bad : {"Weekly", "a/b", "..", "a b", "x?y", "", "%00"}) {
        const auto match = matchLocation(AppLocation::parse(listenBrainzWeeklyLocation(QString::fromUtf8(bad))));
        // Another route may still match such a location; only the weekly page must not open for
        // it.
        EXPECT_FALSE(match && match->route == RouteId::listenBrainzWeekly) << bad;
    }
}

TEST(RouteMatching, EmptySegmentsMatchNothing)
{
    // The first has an empty segment in the middle, the second at its end, where the id would be.
    // Neither is collapsed into a shorter path.
    EXPECT_FALSE(matchLocation(AppLocation::parse(QStringLiteral("/library//albums/1"))));
    EXPECT_FALSE(matchLocation(AppLocation::parse(QStringLiteral("/library/albums/"))));
}

TEST(Redirects, ALoopOrALongChainEndsOnTheErrorPage)
{
    // Sends the two paths to each other for ever, so only the limit on redirects can end it.
    const RedirectFunction loop = [](const AppLocation& target, const RouteMatch*) -> std::optional<QString> {
        if (target.path == QLatin1String("/search")) {
            return QStringLiteral("/settings");
        }
        if (target.path == QLatin1String("/settings")) {
            return QStringLiteral("/search");
        }
        return std::nullopt;
    };
    EXPECT_FALSE(resolveLocation(QStringLiteral("/search"), loop).match);

    // /c1 -> /c2 -> ... : five redirects still arrive, six do not.
    auto chain = [](int length) {
        // `length` is captured by value, because the returned function outlives this call.
        return RedirectFunction([length](const AppLocation& target, const RouteMatch*) -> std::optional<QString> {
            // Takes the digits after "/c". For "/search" the rest is no number and gives 0, which
            // is below `length`, so it is the test of the "/c" prefix that stops the chain there.
            const int step = target.path.mid(2).toInt();
            if (target.path.startsWith(QLatin1String("/c")) && step < length) {
                return QStringLiteral("/c%1").arg(step + 1);
            }
            if (target.path == QStringLiteral("/c%1").arg(length)) {
                return QStringLiteral("/search");
            }
            return std::nullopt;
        });
    };
    // Three hops from c1 to c4 and one more to "/search" make four redirects.
    const ResolvedLocation five = resolveLocation(QStringLiteral("/c1"), chain(4)); // c1 -> c4, then /search
    ASSERT_TRUE(five.match);
    EXPECT_EQ(five.redirects, 4);
    // Four hops to c5 and the last one to "/search" make five, the most that still arrives. A
    // length of six needs one more and ends without a match.
    const ResolvedLocation limit = resolveLocation(QStringLiteral("/c1"), chain(5));
    ASSERT_TRUE(limit.match);
    EXPECT_EQ(limit.redirects, 5);
    EXPECT_FALSE(resolveLocation(QStringLiteral("/c1"), chain(6)).match);
}

TEST(LocationBuilders, QueryAndRebuildLocations)
{
    // A value of blanks only is left out with its key, and "Joni " loses its trailing blank.
    EXPECT_EQ(locationWithQuery(QStringLiteral("/library/albums/1"),
                                {{QStringLiteral("name"), QStringLiteral("  ")},
                                 {QStringLiteral("artist"), QStringLiteral("Joni ")}}),
              QStringLiteral("/library/albums/1?artist=Joni"));
    // With no value left the question mark goes too.
    EXPECT_EQ(locationWithQuery(QStringLiteral("/x"), {{QStringLiteral("a"), std::nullopt}}), QStringLiteral("/x"));
    // The text is compared whole, so the order of the query is fixed: reason, metered, then the
    // warmup mark.
    EXPECT_EQ(requiredLibraryRebuildLocation(RequiredLibraryRebuildReason::manualCacheReset, true, true),
              QStringLiteral("/library-rebuild?reason=manual-cache-reset&metered=1&homeWarmupEligible=1"));
    EXPECT_EQ(settingsPageLocation(SettingsPage::unavailableItems), QStringLiteral("/settings/unavailable-items"));
    EXPECT_EQ(settingsPageLocation(SettingsPage::interface), QStringLiteral("/settings/interface"));
    EXPECT_EQ(librarySectionLocation(QStringLiteral("albums")), QStringLiteral("/library?section=albums"));
    EXPECT_EQ(shellBranchLocation(ShellBranch::home), QStringLiteral("/"));
}

TEST(PageTransitions, DurationsAndReducedMotion)
{
    EXPECT_EQ(routePageTransition(PageKind::standard, false).forwardMs, 280);
    EXPECT_EQ(routePageTransition(PageKind::standard, false).reverseMs, 220);
    EXPECT_EQ(routePageTransition(PageKind::fade, false).forwardMs, 180);
    // The page itself does not animate when a hero flight carries the change; the durations for
    // that flight are covered in the next test.
    EXPECT_FALSE(routePageTransition(PageKind::hero, false).animated);
    // Reduced motion wins over every kind of page.
    for (auto page : {PageKind::standard, PageKind::fade, PageKind::hero}) {
        EXPECT_FALSE(routePageTransition(page, true).animated);
    }
}

TEST(PageTransitions, AHeroPageShowsItsChildAsItIsWhileTheFlightTakesThePageDurations)
{
    const struct {
        bool fadeOnly;
        bool hero;
        bool reduced;
        // Members not named in a row keep PageTransition's defaults. The two reduced rows name no
        // durations, so they expect the default ones, while fadeOnly and heroDriven are still
        // passed on.
        PageTransition expected;
    } cases[] = {
        {false, false, false, {.animated = true, .forwardMs = 280, .reverseMs = 220}},
        {true, false, false, {.animated = true, .forwardMs = 180, .reverseMs = 180, .fadeOnly = true}},
        {false, true, false, {.animated = false, .forwardMs = 280, .reverseMs = 220, .heroDriven = true}},
        {true, true, false, {.animated = false, .forwardMs = 180, .reverseMs = 180, .fadeOnly = true, .heroDriven = true}},
        {false, true, true, {.animated = false, .heroDriven = true}},
        {true, false, true, {.animated = false, .fadeOnly = true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildRoutePage(c.fadeOnly, c.hero, c.reduced), c.expected)
            << c.fadeOnly << c.hero << c.reduced;
    }
    // The album route's hero kind: a flight, never a fade.
    EXPECT_EQ(routePageTransition(PageKind::hero, false), buildRoutePage(false, true, false));
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

TEST(PlaylistRowLocation, VirtualIdsOpenTheirPagesAndOthersOneSegment)
{
    // An empty location means that the row opens nothing.
    struct Case {
        const char* id;
        std::optional<QString> location;
    };
    // The trending id loses its last part, as its page has no parameter, while the weekly id keeps
    // its own as the last segment. Other ids become one encoded segment, so "local:5f0e" is
    // written with %3A and "a/b c" with %2F and %20.
    const Case cases[] = {
        {"virtual:trending:deezer", QStringLiteral("/library/trending")},
        {"virtual:listenbrainz:weekly-jams", QStringLiteral("/library/listenbrainz/weekly-jams")},
        // The rest is no source patch: it never becomes a path.
        {"virtual:listenbrainz:../settings", std::nullopt},
        {"virtual:listenbrainz:weekly/jams", std::nullopt},
        {"virtual:listenbrainz:", std::nullopt},
        {"a/b c", QStringLiteral("/library/playlists/a%2Fb%20c")},
        {"local:5f0e", QStringLiteral("/library/playlists/local%3A5f0e")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openPlaylistLocation(QString::fromUtf8(c.id)), c.location) << c.id;
    }
    const auto location = openPlaylistLocation(QStringLiteral("a/b c"));
    ASSERT_TRUE(location);
    // Matches the built location again to show that the encoded slash comes back inside the id and
    // does not split it into two segments.
    const auto match = matchLocation(AppLocation::parse(*location));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->route, RouteId::playlist);
    EXPECT_EQ(match->params.value(QStringLiteral("id")), QStringLiteral("a/b c"));
}

} // namespace
} // namespace tarlo
