/*
 * Checks the message and type name that two exception classes report, one built in place and one
 * thrown.
 */
#include <gtest/gtest.h>

#include "features/playlists/domain/playlist_changed_exception.h"
#include "features/settings/domain/update_exceptions.h"

namespace tarlo {
namespace {

// The texts these failures show when they are turned into text.
TEST(FeatureExceptionTexts, PlaylistChangedAndUpdateIntegrity)
{
    const PlaylistChangedException changed;
    EXPECT_EQ(changed.toString(), QStringLiteral("The playlist changed. Try again."));
    EXPECT_STREQ(changed.what(), "The playlist changed. Try again.");
    EXPECT_STREQ(changed.typeName(), "PlaylistChangedException");

    // Caught as the base class, so the handler is reached only while UpdateIntegrityException
    // derives from UpdateException, and the derived text and name must show through the base
    // reference.
    try {
        throw UpdateIntegrityException();
    } catch (const UpdateException& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("Update download failed integrity verification"));
        EXPECT_STREQ(e.typeName(), "UpdateIntegrityException");
    }
}

} // namespace
} // namespace tarlo
