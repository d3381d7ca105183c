// The search page in the real root view over a library synced from
// supysonic, typed into as a user would: a query that matches nothing, and
// a search whose library read fails and then works on Retry.

#include "synced_shell_fixture.h"

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

class SearchScreenServerTest : public SyncedShell {
protected:
    void openSearch()
    {
        state_->router()->go(QStringLiteral("/search"));
        ASSERT_TRUE(waitUntil([&] { return shown("searchScreen"); }));
    }
};

TEST_F(SearchScreenServerTest, AQueryThatMatchesNothingShowsTheNoResultsState)
{
    openSearch();
    type("searchField", QStringLiteral("zzqxnothing"));
    ASSERT_TRUE(waitUntil([&] { return onScreen("searchNoResultsTitle"); }, 20s));
    EXPECT_EQ(textOf("searchNoResultsTitle"), QStringLiteral("No results for \"zzqxnothing\""));
    EXPECT_TRUE(onScreen("searchNoResultsMessage"));
    EXPECT_EQ(textOf("searchNoResultsMessage"), QStringLiteral("Try a different search term."));
    EXPECT_FALSE(shown("searchError"));
    EXPECT_FALSE(shown("searchResultList"));
}

TEST_F(SearchScreenServerTest, AFailedLibraryReadShowsTheErrorAndRetryLoadsTheResults)
{
    const QString songId = text(QStringLiteral("SELECT id FROM songs WHERE title = 'Neon Road'"));
    ASSERT_FALSE(songId.isEmpty());
    // The song search reads its text index: without it the read throws.
    sql(QStringLiteral("ALTER TABLE song_search_text RENAME TO song_search_text_away"));
    openSearch();
    type("searchField", QStringLiteral("Neon"));
    ASSERT_TRUE(waitUntil([&] { return onScreen("searchErrorTitle"); }, 20s));
    EXPECT_EQ(textOf("searchErrorTitle"), QStringLiteral("Could Not Load Search Results"));
    EXPECT_TRUE(onScreen("searchErrorRetry"));
    EXPECT_FALSE(shown("searchNoResults"));

    sql(QStringLiteral("ALTER TABLE song_search_text_away RENAME TO song_search_text"));
    click("searchErrorRetry");
    const QByteArray row = ("search-songs-" + songId).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return onScreen(row.constData()); }, 20s));
    EXPECT_FALSE(shown("searchError"));
}

} // namespace
} // namespace tarlo::test
