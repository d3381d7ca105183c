// The keys covers are admitted and stored under, and the address the cache
// keeps: none of them may carry the server's login.

#include "features/cover_art/data/cover_art_cache_key.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(CoverArtCacheKeyTest, ImageAndLoadKeysComeFromTheIdAndTheSize)
{
    EXPECT_EQ(coverArtImageCacheKey(QStringLiteral("al-12"), 600), QStringLiteral("al-12:600"));
    // A third argument of 0 gives the same key as leaving it out, so covers stored without one are
    // still found. Any other number goes between the id and the size and makes a separate key.
    EXPECT_EQ(coverArtImageCacheKey(QStringLiteral("al-12"), 600, 0), QStringLiteral("al-12:600"));
    EXPECT_EQ(coverArtImageCacheKey(QStringLiteral("al-12"), 600, 3), QStringLiteral("al-12:r3:600"));

    // The key takes only the id and the size from the address, so a cover signed anew with another
    // token keeps its key. The id is percent-decoded, and a size that is absent or not a number
    // counts as 0.
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        {"http://h/rest/getCoverArt.view?id=al-12&size=600&u=ann&t=tok&s=salt", "al-12:600"},
        {"http://h/rest/getCoverArt.view?id=al-12", "al-12:0"},
        {"http://h/rest/getCoverArt.view?id=al-12&size=big", "al-12:0"},
        {"http://h/rest/getCoverArt.view?id=al%2012&size=60", "al 12:60"},
        // Without an id the whole address is the key, with no login in it.
        {"http://ann:pw@h/art.png?u=ann&p=secret&w=1", "http://h/art.png?w=1"},
        {"http://h/rest/getCoverArt.view?id=&size=60&t=tok", "http://h/rest/getCoverArt.view?id=&size=60"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coverArtLoadKey(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.key)) << c.url;
    }
}

TEST(CoverArtCacheKeyTest, HeroTagsNameTheEntityElseTheCoverElseUnknown)
{
    // The ids are optional because an absent id and a blank one give different tags.
    struct Case {
        std::optional<QString> coverArtId;
        std::optional<QString> entityId;
        const char* expected;
    };
    // Ids are trimmed, then tried in order: an entity id that is not blank wins, then the
    // cover-art id if one was given, then "unknown". Blank entity ids are skipped: " al-7 " with
    // an entity id of two spaces ends in "al-7".
    const Case cases[] = {
        {QStringLiteral("al-7"), QStringLiteral(" 42 "), "cover_art_album_42"},
        {QStringLiteral("al-7"), QString(), "cover_art_album_al-7"},
        {QStringLiteral(" al-7 "), QStringLiteral("  "), "cover_art_album_al-7"},
        // A given cover-art id completes the tag even when it is blank.
        {QString(), std::nullopt, "cover_art_album_"},
        {QStringLiteral("  "), QString(), "cover_art_album_"},
        {std::nullopt, QStringLiteral(" "), "cover_art_album_unknown"},
        {std::nullopt, std::nullopt, "cover_art_album_unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coverArtHeroTag(QStringLiteral("album"), c.coverArtId, c.entityId), QLatin1String(c.expected))
            << c.coverArtId.value_or(QStringLiteral("<none>")).toStdString() << " / "
            << c.entityId.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(CoverArtCacheKeyTest, StoredKeysAndAddressesHoldNoLogin)
{
    // Carries a login in every form the function has to remove: the user part before the host and
    // the u, t, s, p, apiKey and api_key parameters. The parameters that identify the cover and
    // the client stay, in their order.
    const QUrl signedCover(
        QStringLiteral("https://ann:pw@music.example/rest/getCoverArt.view?id=al-1&size=300&u=ann&t=tok&s=salt&p=enc:"
                       "736563726574&apiKey=k1&api_key=k2&v=1.16.1&c=tarlo"));
    const QString clean = QStringLiteral("https://music.example/rest/getCoverArt.view?id=al-1&size=300&v=1.16.1&c=tarlo");
    EXPECT_EQ(credentialFreeCoverArtUrl(signedCover), clean);

    // A null stored value means that the exact result is left open for that case, and only the
    // absence of secrets is checked.
    const struct {
        const char* name;
        QString key;
        QString stored;
    } cases[] = {
        {"no caller key: the address", QString(), clean},
        {"an image cache key as it is", QStringLiteral("al-1:300"), QStringLiteral("al-1:300")},
        {"a key that is a signed address", signedCover.toString(), clean},
        {"an http key with a login", QStringLiteral("http://h/a.png?u=x&t=y&s=z&p=w&keep=1"),
         QStringLiteral("http://h/a.png?keep=1")},
        {"a key naming a feature and an address", QStringLiteral("feature:deezer:https://h/a.png?api_key=k2&x=1"),
         QString()},
        {"an address without a host", QStringLiteral("http:///a.png?p=secret"), QString()},
    };
    for (const auto& c : cases) {
        const QString stored = credentialFreeCoverArtCacheKey(signedCover, c.key);
        // The test is for null, not for empty: an expected empty string would still be compared.
        if (!c.stored.isNull()) {
            EXPECT_EQ(stored, c.stored) << c.name;
        }
        // Runs for every case, also for those without an expected result. The hex digits are
        // looked for next to the plain word, because an encoded password would tell as much.
        for (const char* secret : {"tok", "salt", "secret", "736563726574", "k1", "k2", ":pw@"}) {
            EXPECT_FALSE(stored.contains(QLatin1String(secret))) << c.name << ": " << stored.toStdString();
        }
    }
}

} // namespace
} // namespace tarlo
