/*
 * Checks the rules that decide whether an outside service may be used. Most tests build an
 * IntegrationPolicy from a JSON list of disabled keys plus a few switches, then ask it about a
 * feature, a service or a URL. A URL is first matched by host to the user's own server or to a
 * feature, and that feature's state gives the answer. The remaining tests cover the key
 * vocabulary, the choice of mix mode, equality and hashing, and the separate functions for update
 * channels and download URLs.
 */
#include "features/integrations/domain/integration_policy.h"
#include "features/integrations/domain/update_source.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Everything is on by default, so a test names only what it turns off. The argument order differs
// from fromSettings: master comes second here but fifth there, and swapping bools compiles without
// a warning.
IntegrationPolicy policyOf(const QString& disabledJson, bool master = true, bool lastFmKey = true,
                           bool listenBrainzValid = true, bool useLrclib = true)
{
    return IntegrationPolicy::fromSettings(disabledJson, lastFmKey, /*listenBrainzScrobblingEnabled=*/true,
                                           listenBrainzValid, master, /*updateCheckEnabled=*/true, useLrclib);
}

// Hosts of the user's own server. URLs on them belong to no integration feature and stay allowed
// when integrations are off.
const QSet<QString> kServerHosts{QStringLiteral("music.example.net")};

TEST(IntegrationVocabularyTest, KeysRoundTripAndFollowDeclarationOrder)
{
    // The fixed sizes make a new enumerator fail here until the test is updated, and they keep the
    // loops below from passing on empty lists.
    ASSERT_EQ(allIntegrationServices().size(), 8);
    ASSERT_EQ(allIntegrationFeatures().size(), 20);
    for (const IntegrationService service : allIntegrationServices()) {
        EXPECT_EQ(integrationServiceByKey(integrationServiceKey(service)), service);
    }
    for (const IntegrationFeature feature : allIntegrationFeatures()) {
        EXPECT_EQ(integrationFeatureByKey(integrationFeatureKey(feature)), feature);
    }
    // A key need not match its enumerator: radioMetadata is stored as "radio". Stored settings use
    // the key.
    EXPECT_EQ(integrationServiceKey(IntegrationService::radioMetadata), QStringLiteral("radio"));
    EXPECT_EQ(integrationServiceDisplayName(IntegrationService::updates), QStringLiteral("Update checks"));
    EXPECT_EQ(integrationFeatureService(IntegrationFeature::artworkServerLinked),
              IntegrationService::serverLinkedArtwork);
    // Lookup is exact. A capital letter or a trailing space gives no match rather than a near one.
    EXPECT_FALSE(integrationFeatureByKey(QStringLiteral("Deezer.topSongs")));
    EXPECT_FALSE(integrationServiceByKey(QStringLiteral("deezer ")));
    EXPECT_STREQ(QMetaEnum::fromType<IntegrationFeature>().valueToKey(int(IntegrationFeature::lrclibLyrics)),
                 "lrclibLyrics");
}

TEST(IntegrationPolicyTest, ServiceOffLocksItsFeaturesButNotTheService)
{
    const auto policy = policyOf(QStringLiteral(R"(["deezer"])"));
    EXPECT_FALSE(policy.allows(IntegrationFeature::deezerTrending));
    // isFeatureEnabled reports the feature's own switch, which is still on, while allows also
    // takes the service into account. The service itself has no lock reason, since being off is
    // its own setting and not a lock from above.
    EXPECT_TRUE(policy.isFeatureEnabled(IntegrationFeature::deezerTrending));
    EXPECT_EQ(policy.lockReasonForFeature(IntegrationFeature::deezerTrending), IntegrationLockReason::serviceOff);
    EXPECT_EQ(policy.lockReasonForService(IntegrationService::deezer), std::nullopt);
}

TEST(IntegrationPolicyTest, LegacyColumnsWinOverTheList)
{
    // For lyrics the separate useLrclib flag decides in both directions: it allows the feature
    // although the list disables it, and closes it although the list is empty.
    EXPECT_TRUE(policyOf(QStringLiteral(R"(["lrclib.lyrics"])")).allows(IntegrationFeature::lrclibLyrics));
    EXPECT_FALSE(policyOf(QStringLiteral("[]"), true, true, true, false).allows(IntegrationFeature::lrclibLyrics));
}

TEST(IntegrationPolicyTest, MarkersAndJunkLeaveNothingDisabled)
{
    // Decoding keeps the update source marker but drops the number and the unknown key. The marker
    // is not a feature or service, so the policy built from the same text has nothing disabled.
    EXPECT_EQ(decodeDisabledIntegrations(QStringLiteral(R"(["updates.source.github", 3, "nope"])")),
              QStringList{kUpdatesSourceGithubKey});
    EXPECT_TRUE(policyOf(QStringLiteral(R"(["updates.source.github", 3, "nope"])")).disabled.isEmpty());
    // Text that is not a JSON array counts as an empty list, so damaged settings leave the
    // integrations on instead of turning them off.
    for (const char* text : {"[", R"({"deezer":1})", "", "  "}) {
        EXPECT_TRUE(policyOf(QString::fromLatin1(text)).disabled.isEmpty()) << text;
    }
}

TEST(IntegrationPolicyTest, MasterOffClosesEveryFeatureAndService)
{
    const auto policy = policyOf(QStringLiteral("[]"), /*master=*/false);
    for (const IntegrationFeature feature : allIntegrationFeatures()) {
        EXPECT_FALSE(policy.allowsFeature(feature));
        EXPECT_EQ(policy.lockReasonForFeature(feature), IntegrationLockReason::masterOff);
    }
    for (const IntegrationService service : allIntegrationServices()) {
        EXPECT_FALSE(policy.isGroupAllowed(service));
    }
    // The master switch does not reach the user's own server. The second URL also shows that plain
    // http is accepted and that host case does not matter.
    EXPECT_TRUE(policy.allowsUrl(QUrl(QStringLiteral("https://music.example.net/cover.jpg")), kServerHosts));
    EXPECT_TRUE(policy.allowsArtworkUrl(QUrl(QStringLiteral("http://MUSIC.example.net/a")), kServerHosts));
}

TEST(IntegrationPolicyTest, VerificationGatesAllowsFeatureOnly)
{
    const auto policy = policyOf(QStringLiteral("[]"), true, /*lastFmKey=*/false, /*listenBrainzValid=*/false);
    // allows looks at the switches only, while allowsFeature also requires a verified account.
    // Code about to use a service that needs a key has to ask allowsFeature.
    EXPECT_FALSE(policy.allowsFeature(IntegrationFeature::lastFmSameVibes));
    EXPECT_TRUE(policy.allows(IntegrationFeature::lastFmSameVibes));
    EXPECT_EQ(policy.lockReasonForFeature(IntegrationFeature::listenBrainzFeedback),
              IntegrationLockReason::notVerified);
    EXPECT_EQ(policy.lockReasonForService(IntegrationService::lastFm), IntegrationLockReason::notVerified);
    // Deezer needs no verification, so the missing credentials do not affect it.
    EXPECT_TRUE(policy.allowsFeature(IntegrationFeature::deezerRadio));
}

TEST(IntegrationPolicyTest, UrlChecksByHost)
{
    struct Case {
        const char* url;
        const char* disabled;
        bool allowsUrl;
        std::optional<IntegrationFeature> feature;
    };
    // The server's host is checked first and gives no feature. Known hosts then map to their own
    // feature, and any other web host falls back to artworkServerLinked. For example,
    // e-cdns-images.dzcdn.net stays allowed with artworkServerLinked disabled, because it belongs
    // to deezerArtistImages. The name notdzcdn.net only ends in the same letters, so a domain must
    // match at a dot. Disabling the whole listenbrainz service also closes the cover archive host.
    const Case cases[] = {
        {"https://music.example.net/rest/getCoverArt", R"(["artwork.serverLinked"])", true, std::nullopt},
        {"https://img.example.org/a.jpg", R"(["artwork.serverLinked"])", false, IntegrationFeature::artworkServerLinked},
        {"https://img.example.org/a.jpg", "[]", true, IntegrationFeature::artworkServerLinked},
        {"https://e-cdns-images.dzcdn.net/a.jpg", R"(["artwork.serverLinked"])", true,
         IntegrationFeature::deezerArtistImages},
        {"https://e-cdns-images.dzcdn.net/a.jpg", R"(["deezer.artistImages"])", false,
         IntegrationFeature::deezerArtistImages},
        {"https://notdzcdn.net/a.jpg", R"(["deezer.artistImages"])", true, IntegrationFeature::artworkServerLinked},
        {"https://img.lastfm.example/a.jpg", "[]", true, IntegrationFeature::artworkServerLinked},
        {"https://coverartarchive.org/release/x", R"(["listenbrainz"])", false,
         IntegrationFeature::listenBrainzWeeklyPlaylists},
        // Nothing without an http(s) host reaches the host rules.
        {"file:///etc/passwd", "[]", false, std::nullopt},
        {"data:image/png;base64,AAAA", "[]", false, std::nullopt},
        {"qrc:/images/a.png", "[]", false, std::nullopt},
        {"/relative/a.png", "[]", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        const auto policy = policyOf(QString::fromLatin1(c.disabled));
        EXPECT_EQ(policy.allowsUrl(url, kServerHosts), c.allowsUrl) << c.url << " " << c.disabled;
        // The feature is compared only for web URLs. For those, no feature means the user's
        // server, which is not the same as the refused schemes.
        if (isWebUrlWithHost(url)) {
            EXPECT_EQ(integrationFeatureForUrl(url, kServerHosts), c.feature) << c.url;
        }
    }
    const auto open = policyOf(QStringLiteral("[]"));
    // An unknown feature key refuses the cover even on the user's own server, where allowsUrl
    // would accept the address.
    EXPECT_FALSE(open.allowsCoverUrl(QUrl(QStringLiteral("https://music.example.net/a")), QStringLiteral("nope"),
                                     kServerHosts));
    EXPECT_TRUE(open.allowsCoverUrl(QUrl(QStringLiteral("https://img.example.org/a")),
                                    QStringLiteral("deezer.artistImages"), kServerHosts));
    EXPECT_FALSE(open.allowsArtworkUrl(QUrl(QStringLiteral("file:///tmp/a.jpg")), kServerHosts));
    EXPECT_FALSE(open.allowsUrlInGroup(QUrl(QStringLiteral("file:///tmp/a.jpg")), kServerHosts));
    // This host maps to artworkServerLinked, which is still on, yet artwork is refused once
    // radio.nowPlaying is disabled. allowsArtworkUrl is therefore stricter than the feature of the
    // host alone.
    EXPECT_FALSE(policyOf(QStringLiteral(R"(["radio.nowPlaying"])"))
                     .allowsArtworkUrl(QUrl(QStringLiteral("https://img.example.org/a")), kServerHosts));
}

TEST(IntegrationPolicyTest, MixModeTable)
{
    struct Case {
        const char* disabled;
        bool lastFmKey;
        bool lastFmPreferred;
        bool serverMix;
        PreferredMixMode expected;
    };
    // A server mix wins over everything else. Otherwise the preference matters only when both
    // services are usable: with Deezer disabled, Last.fm is used although it is not preferred, and
    // without a Last.fm key Deezer is used although Last.fm is preferred. When neither is usable
    // the result is legacyInstantMix again.
    const Case cases[] = {
        {"[]", true, true, true, PreferredMixMode::legacyInstantMix},
        {R"(["deezer.sameVibes"])", true, false, false, PreferredMixMode::sameVibesLastFm},
        {R"(["deezer.sameVibes"])", false, true, false, PreferredMixMode::legacyInstantMix},
        {"[]", true, true, false, PreferredMixMode::sameVibesLastFm},
        {"[]", true, false, false, PreferredMixMode::sameVibesDeezer},
        {"[]", false, true, false, PreferredMixMode::sameVibesDeezer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policyOf(QString::fromLatin1(c.disabled), true, c.lastFmKey).preferredMixMode(c.lastFmPreferred,
                                                                                              c.serverMix),
                  c.expected)
            << c.disabled << c.lastFmKey << c.lastFmPreferred << c.serverMix;
    }
}

TEST(IntegrationPolicyTest, ValueEqualityTextAndHash)
{
    const auto a = policyOf(QStringLiteral(R"(["deezer","lastfm.radio"])"));
    // The same keys in another order and with a duplicate give an equal policy, so the list
    // behaves as a set.
    const auto b = policyOf(QStringLiteral(R"(["lastfm.radio","deezer","deezer"])"));
    EXPECT_EQ(a, b);
    // Equal policies must hash alike, or QHash and QSet would treat them as different keys.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, policyOf(QStringLiteral(R"(["deezer"])")));
    // The closed policy lists nothing as disabled, because the master switch alone shuts
    // everything.
    EXPECT_EQ(IntegrationPolicy::closed().toString(),
              QStringLiteral("IntegrationPolicy(master: false, disabled: {}, lastFmVerified: false, "
                             "listenBrainzVerified: false)"));
}

TEST(UpdateSourceTest, ChannelsIdentityAndTrustedUrls)
{
    // No argument means the stable channel, and input is trimmed and lowercased before it is
    // compared.
    EXPECT_EQ(normalizeUpdateChannel(), QStringLiteral("stable"));
    EXPECT_EQ(normalizeUpdateChannel(QStringLiteral(" Beta ")), QStringLiteral("beta"));
    // The beta channel overrides a choice of GitHub, so the effective source can differ from the
    // chosen one.
    EXPECT_EQ(effectiveUpdateSource(UpdateSource::github, QStringLiteral("beta")), UpdateSource::quillmarsh);
    EXPECT_EQ(updateSourceIdentity(UpdateSource::github, QStringLiteral("stable")), QStringLiteral("stable/github"));
    EXPECT_EQ(updateSourceAvailabilityFor(QStringLiteral("beta")), UpdateSourceAvailability::devChannel);

    const QString prefix = QStringLiteral("https://downloads.quillmarsh.app/tarlo/");
    struct Case {
        const char* url;
        bool trusted;
    };
    // The prefix is compared as text, so an explicit :443 fails although it names the same server.
    // Matching the prefix is not enough either: parent steps, plain or as %2e%2e, an encoded slash
    // and a fragment are each refused after it. The last row fails because the prefix has a slash
    // right after the host, which a longer host name cannot match.
    const Case cases[] = {
        {"https://downloads.quillmarsh.app/tarlo/1.2/tarlo.tar.gz", true},
        {"https://downloads.quillmarsh.app:443/tarlo/a", false}, // the text itself must start with the prefix
        {"https://downloads.quillmarsh.app/tarlo/../etc/passwd", false},
        {"https://downloads.quillmarsh.app/tarlo/%2e%2e/x", false},
        {"https://downloads.quillmarsh.app/tarlo/a%2Fb", false},
        {"https://downloads.quillmarsh.app/tarlo/a#frag", false},
        {"http://downloads.quillmarsh.app/tarlo/a", false},
        {"https://downloads.quillmarsh.app.evil.example/tarlo/a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTrustedUpdateUrl(QString::fromLatin1(c.url), prefix), c.trusted) << c.url;
    }
    EXPECT_EQ(serviceHostLabel(IntegrationService::autoEq, UpdateSource::github),
              QStringLiteral("raw.githubusercontent.com and api.github.com"));
}

} // namespace
} // namespace tarlo
