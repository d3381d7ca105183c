/*
 * Checks which update card the home screen shows for a given set of inputs, with no window and no
 * network. Two builders produce a complete set of inputs that yields a card, and the tests then
 * vary one part of it at a time. The results checked are whether there is a card, which texts it
 * carries for a delivery, and whether it offers release notes.
 */
#include "features/home/presentation/update_tile.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

UpdateTileRelease release(UpdateDelivery delivery, std::optional<qint64> build = 7,
                          QString notes = QStringLiteral("https://example.org/notes"))
{
    return UpdateTileRelease{QStringLiteral("v2.1.0"), build, std::move(notes), delivery,
                             QStringLiteral("https://example.org/a.tar")};
}

UpdateTileInputs ready(UpdateTileRelease r, std::optional<QString> dismissed = std::nullopt)
{
    // The flags are all true here, so when a test gets no card, the reason is the field it changed
    // or the dismissed key it passed.
    return UpdateTileInputs{true, true, std::move(r), true, std::move(dismissed)};
}

TEST(UpdateTile, TheCardFollowsTheCheckThePolicyAndTheDismissedKey)
{
    const auto card = updateTileCard(ready(release(UpdateDelivery::desktopSelfUpdate)));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, QStringLiteral("Tarlo v2.1.0 Is Ready"));
    EXPECT_EQ(card->buttonLabel, QStringLiteral("Install"));
    EXPECT_EQ(card->message, QStringLiteral("Installs in a minute."));
    EXPECT_TRUE(card->releaseNotes);
    // The key joins version and build with a plus sign, so a dismissal counts for one build and
    // not for the whole version.
    EXPECT_EQ(card->dismissKey, QStringLiteral("v2.1.0+7"));

    struct Case {
        const char* name;
        UpdateTileInputs inputs;
        bool shown;
    };
    UpdateTileInputs off = ready(release(UpdateDelivery::desktopSelfUpdate));
    off.checksAllowed = false;
    UpdateTileInputs running = ready(release(UpdateDelivery::desktopSelfUpdate));
    running.checkSettled = false;
    UpdateTileInputs reading = ready(release(UpdateDelivery::desktopSelfUpdate));
    // The dismissed key is empty here as well. Without this flag, a card the user had dismissed
    // would look new until the stored key was read.
    reading.dismissedLoaded = false;
    UpdateTileInputs nothing = ready(release(UpdateDelivery::desktopSelfUpdate));
    nothing.release.reset();
    // A dismissal hides the card only on an exact key match: with build 7 on offer, "+7" hides it
    // and "+6" does not. A release without a build number is keyed as build 0.
    const Case cases[] = {
        {"checks off", off, false},
        {"check running", running, false},
        {"dismissed key being read", reading, false},
        {"no update", nothing, false},
        {"this build dismissed", ready(release(UpdateDelivery::desktopSelfUpdate), QStringLiteral("v2.1.0+7")), false},
        {"another build", ready(release(UpdateDelivery::desktopSelfUpdate), QStringLiteral("v2.1.0+6")), true},
        {"no build is +0", ready(release(UpdateDelivery::desktopSelfUpdate, std::nullopt), QStringLiteral("v2.1.0+0")),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateTileCard(c.inputs).has_value(), c.shown);
    }
}

TEST(UpdateTile, TheDownloadPageAndAStoreDeliveryOfferNoNotes)
{
    // The default notes address is a valid one, so it is the delivery alone that withholds the
    // notes here.
    for (const UpdateDelivery delivery : {UpdateDelivery::releasePage, UpdateDelivery::storeRedirect}) {
        const auto card = updateTileCard(ready(release(delivery)));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->buttonLabel, QStringLiteral("Download"));
        EXPECT_EQ(card->message, QStringLiteral("Opens the download page."));
        EXPECT_FALSE(card->releaseNotes);
    }
    // This delivery does offer notes for a usable address, so the blank one is what removes them.
    EXPECT_FALSE(updateTileCard(ready(release(UpdateDelivery::selfUpdate, 1, QStringLiteral("  "))))->releaseNotes);
}

TEST(UpdateTile, NotesOpenOnlyAsWebAddressesWithAHost)
{
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {{"https://example.org/notes", true}, {"http://example.org/n", true},
                          {"file:///etc/passwd", false},       {"javascript:alert(1)", false},
                          {"https:///nohost", false},          {"notes.html", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const UpdateTileRelease r = release(UpdateDelivery::selfUpdate, 1, QString::fromLatin1(c.url));
        EXPECT_EQ(updateTileReleaseNotesLink(r).has_value(), c.opens);
        // No button that would do nothing.
        EXPECT_EQ(updateTileCard(ready(r))->releaseNotes, c.opens);
    }
}

} // namespace
} // namespace tarlo
