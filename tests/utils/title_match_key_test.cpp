/*
 * Pins the key that titles are reduced to, so that "Hello" and "HELLO (Remastered 2011)" share
 * one.
 */
#include "utils/title_match_key.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(TitleMatchKeyTest, Cases)
{
    // A closed round bracket group is dropped with its text, while an unclosed bracket loses only
    // its sign. A featuring word cuts the title only as a whole word, so "Defeat" survives.
    // Full-width letters are narrowed here, unlike in normalizeSearchText.
    const std::pair<const char*, const char*> cases[] = {
        {"Hello", "hello"},
        {"HELLO (Remastered 2011)", "hello"},
        {"Hello (Live) (Demo)", "hello"},
        {"Song [feat. Someone]", "song"},
        {"Song [ ft Someone ] Extra", "song extra"},
        {"Song feat. Someone", "song"},
        {"Song ft. Someone (Live)", "song"},
        // A featuring word inside a closed bracket group does not cut the title.
        {"Song [Remix by feat Crew] Two", "song remix by feat crew two"},
        {"Defeat the Feature", "defeat the feature"},
        {"Björk – Jóga!", "bjork joga"},
        {"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xE3\x80\x80Song", "abc song"},
        {"(Intro)", ""},
        {"", ""},
        {"  --  ", ""},
        {"Feat. Everyone", ""},
        {"Unclosed (part", "unclosed part"},
    };
    for (const auto& [title, key] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(titleMatchKey(QString::fromUtf8(title)).toStdString(), key);
    }
}

} // namespace
} // namespace tarlo
