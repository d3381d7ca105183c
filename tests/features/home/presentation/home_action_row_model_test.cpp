// The home radio button's look and what a finished start tells the
// listener.

#include "features/home/presentation/home_action_row_model.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Busy outranks the rest: it sets the icon and disables the button, while the label still says
// whether the radio is running. Availability matters only when the radio is off, so a running one
// can be stopped even if the filters now leave nothing.
TEST(HomeRadioButton, FollowsBusyRetriesEnabledAndAvailability)
{
    struct Case {
        const char* what;
        bool busy;
        bool enabled;
        int retries;
        bool available;
        HomeRadioButton expected;
    };
    // The fifth failed top-up is the turning point: with 4 the button still stops the radio, with
    // 5 it offers a retry.
    const Case cases[] = {
        {"idle", false, false, 0, true, {HomeRadioIcon::radio, "Instant Radio", true}},
        {"nothing under the filters", false, false, 0, false, {HomeRadioIcon::radio, "Instant Radio", false}},
        {"running, nothing available", false, true, 0, false, {HomeRadioIcon::stop, "Stop Radio", true}},
        {"four failed top-ups", false, true, 4, true, {HomeRadioIcon::stop, "Stop Radio", true}},
        {"five failed top-ups", false, true, 5, true, {HomeRadioIcon::refresh, "Retry Radio", true}},
        {"busy", true, false, 0, true, {HomeRadioIcon::busy, "Instant Radio", false}},
        {"busy while running", true, true, 0, true, {HomeRadioIcon::busy, "Stop Radio", false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(homeRadioButton(c.busy, c.enabled, c.retries, c.available), c.expected) << c.what;
    }
}

// The number of songs inserted decides first. With 0 the player flag is false and the main issue
// picks the notice: empty has its own text, while a network failure and an invalid key share the
// general one. With songs inserted the flag is true, and a secondary issue can still add its
// notice.
TEST(HomeRadioStartOutcome, NoticesAndThePlayer)
{
    using I = RecommendationIssue;
    struct Case {
        int inserted;
        I issue;
        I secondary;
        HomeRadioStartOutcome expected;
    };
    const QString noSongs = QStringLiteral("No playable songs match these filters.");
    // Decoded as UTF-8 because the text holds a typographic apostrophe, which a Latin-1 conversion
    // would garble.
    const QString noStart = QString::fromUtf8("Couldn\u2019t start radio. Check your connection or try again.");
    const QString badKey = QStringLiteral("Last.fm rejected the API key. Update it in Settings and retry.");
    const Case cases[] = {
        {0, I::empty, I::none, {noSongs, false}},
        {0, I::networkFailure, I::none, {noStart, false}},
        {0, I::invalidKey, I::none, {noStart, false}},
        {3, I::none, I::none, {QString(), true}},
        {3, I::none, I::invalidKey, {badKey, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(homeRadioStartOutcome(c.inserted, c.issue, c.secondary), c.expected) << c.inserted;
    }
}

} // namespace
} // namespace tarlo
