/*
 * Checks how SyncRequestScope names endpoints, enforces its limits and reports its attempts,
 * without any network traffic. The tests start from the wide limits of budget() and tighten the
 * one they are about. Attempts come from beginAttempt, take byte counts and are finished by hand,
 * while limitOf turns a thrown limit into its name for comparison.
 */
#include "api/sync_request_scope.h"

#include <gtest/gtest.h>

using namespace tarlo;

namespace {

SyncRequestScopeOptions budget()
{
    SyncRequestScopeOptions options;
    options.allowedEndpoints = {"getAlbum", "getArtists"};
    options.requestBudget = 1000;
    options.byteBudget = 100 * 1024 * 1024;
    options.maxResponseBytes = 16 * 1024 * 1024;
    options.maxConcurrentRequests = 6;
    options.timeBudget = std::chrono::minutes(5);
    return options;
}

// Gives "none" when the action completes. Exceptions other than the limit exception pass through
// and fail the test.
std::string limitOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const SubsonicSyncLimitException& error) {
        return error.limitKind().toStdString();
    }
    return "none";
}

} // namespace

TEST(SyncRequestScope, EndpointNames)
{
    struct Case {
        QString path;
        QueryParams query;
        QString name;
    };
    // The name comes from the last path segment without .view, so a server below /music gives the
    // same names. For getAlbumList2 the type matters too: newest has a name of its own, random
    // does not.
    const Case cases[] = {
        {"/rest/getAlbumList2.view", {{"type", "newest"}}, "getNewestAlbumList2"},
        {"/rest/getAlbumList2.view", {{"type", "random"}}, "getAlbumList2"},
        {"/rest/getStarred2.view", {}, "getStarredContent"},
        {"/rest/search3.view", {}, "searchSongsPage"},
        {"/music/rest/getAlbum.view", {}, "getAlbum"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncRequestScope::endpointNameOf(c.path, c.query), c.name);
    }
}

TEST(SyncRequestScope, LimitsInTheirOrderAndTheFirstOneSticks)
{
    int stops = 0;
    bool network = true;
    QDateTime now = QDateTime::currentDateTimeUtc();
    SyncRequestScopeOptions options = budget();
    // The callbacks refer to the locals, so the test can cut the network and move the clock while
    // the scope is in use.
    options.isNetworkAllowed = [&network] { return network; };
    options.onLimitReached = [&stops] { ++stops; };
    options.now = [&now] { return now; };
    SyncRequestScope scope(options);

    EXPECT_EQ(limitOf([&] { scope.beginAttempt("getScanStatus"); }), "none"); // always allowed
    EXPECT_EQ(limitOf([&] { scope.beginAttempt("getPlaylists"); }), "endpointPolicy");
    network = false;
    // An hour is far beyond the five-minute budget, so network and time are now both exceeded, yet
    // the earlier endpointPolicy must still be reported.
    now = now.addSecs(3600);
    EXPECT_EQ(limitOf([&] { scope.checkLimits(); }), "endpointPolicy"); // the first limit is kept
    // Two calls have thrown by now, but the callback runs only for the first. This is checked
    // before fresh exists, because that scope shares the counter.
    EXPECT_EQ(stops, 1);

    SyncRequestScope fresh(options);
    EXPECT_EQ(limitOf([&] { fresh.checkLimits(); }), "networkPolicy"); // network before time
}

TEST(SyncRequestScope, RequestAndByteBudgets)
{
    SyncRequestScopeOptions options = budget();
    options.requestBudget = 2;
    SyncRequestScope scope(options);
    auto first = scope.beginAttempt("getAlbum");
    // Passing the earlier attempt marks a retry: it keeps request ordinal 1 but uses up budget, so
    // these two attempts fill the budget of 2 and the third call throws.
    auto retry = scope.beginAttempt("getAlbum", first);
    EXPECT_EQ(retry->requestOrdinal(), 1);
    EXPECT_EQ(retry->retry(), 1);
    EXPECT_EQ(scope.retries(), 1);
    EXPECT_EQ(limitOf([&] { scope.beginAttempt("getAlbum"); }), "requestBudget");

    // The scan status passes the endpoint check but not the request budget.
    options.requestBudget = 1;
    SyncRequestScope probe(options);
    probe.beginAttempt("getAlbum");
    EXPECT_EQ(limitOf([&] { probe.beginAttempt("getScanStatus"); }), "requestBudget");

    SyncRequestScopeOptions bytes = budget();
    bytes.maxResponseBytes = 1000;
    SyncRequestScope byteScope(bytes);
    auto attempt = byteScope.beginAttempt("getAlbum");
    // Each call gives the running total of the response, not an increment: 600 and then 400 leaves
    // 600, not 1000.
    attempt->addBytes(600);
    attempt->addBytes(400); // smaller counts change nothing
    EXPECT_EQ(byteScope.bytes(), 600);
    EXPECT_EQ(limitOf([&] { attempt->addBytes(1001); }), "byteBudget");
    // The count that broke the limit is still recorded, so the diagnostics show 1001 and not the
    // last permitted value.
    EXPECT_EQ(byteScope.endpointBytes().value("getAlbum"), 1001);
}

TEST(SyncRequestScope, DiagnosticsKeepTheNewestAttempts)
{
    SyncRequestScope empty(budget());
    const OrderedJson nothing = empty.toJson();
    EXPECT_EQ(nothing["observed"], false);
    EXPECT_TRUE(nothing["bytes"].is_null());

    SyncRequestScope scope(budget());
    // Even values of i are accepted and odd ones fail, 100 each. The totals cover all 200 attempts
    // although only 128 are kept in detail; the other 72 are dropped from the front, so the first
    // one kept has ordinal 73.
    for (int i = 0; i < 200; ++i) {
        auto attempt = scope.beginAttempt("getAlbum");
        attempt->finish(i % 2 == 0);
        attempt->finish(false); // a second finish does nothing
    }
    const OrderedJson json = scope.toJson();
    EXPECT_EQ(json["attempts"].size(), 128u);
    EXPECT_EQ(json["omittedAttempts"], 72);
    EXPECT_EQ(json["envelopeAccepted"], 100);
    EXPECT_EQ(json["failed"], 100);
    EXPECT_EQ(json["running"], 0);
    // Collected in iteration order, so the check fixes the order of the keys as well as their
    // names.
    std::vector<std::string> keys;
    for (auto it = json["attempts"][0].begin(); it != json["attempts"][0].end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"ordinal", "requestOrdinal", "endpoint", "retry", "startedAt",
                                              "elapsedMicros", "bytes", "outcome"}));
    EXPECT_EQ(json["attempts"][0]["ordinal"], 73);
}

TEST(SyncRequestScope, EntityBatchSizeFollowsTheByteAllowance)
{
    SyncRequestScopeOptions options = budget();
    options.entityBudget = 10;
    options.byteBudget = 40 * 1024 * 1024;
    SyncRequestScope scope(options);
    EXPECT_EQ(scope.entityBatchSize(), 2); // 40 MiB left / 16 MiB per response
    // countRun alone uses up the entity budget, with no attempt begun. Once all 10 are spent,
    // entityBatchSize throws instead of returning 0.
    for (int i = 0; i < 10; ++i) {
        scope.countRun("getAlbum");
    }
    EXPECT_EQ(limitOf([&] { scope.entityBatchSize(); }), "entityBudget");
}
