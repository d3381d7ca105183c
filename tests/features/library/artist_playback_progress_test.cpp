/*
 * Checks the wording of artistPlaybackProgressText: a total of 0 gives the general loading text,
 * the noun follows the total, as in 0 of 1 album, and thousands are set off by commas.
 */
#include "features/library/presentation/artist_playback_progress_model.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(ArtistPlaybackProgressText, CountsAsEnglishNumbers)
{
    struct Case {
        int loaded;
        int total;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Loading artist queue"},
        {0, 1, "Loaded 0 of 1 album"},
        {3, 12, "Loaded 3 of 12 albums"},
        {1000, 1200, "Loaded 1,000 of 1,200 albums"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(artistPlaybackProgressText(c.loaded, c.total), QString::fromLatin1(c.text));
    }
}

} // namespace
} // namespace tarlo
