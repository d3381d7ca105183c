/*
 * Tests the index that finds a library artist by name, and the cache that shares it. The build
 * tests feed hand-made rows to the builder and look at the ranking, the keys and the two resolve
 * calls. The cache tests use a loader that counts its calls and can fail, which shows how many
 * builds really ran. The last test joins both to a real artists table, where a write must lead to
 * a new generation and then to a new index.
 */
#include "database/daos/library_artist_name_index_cache.h"
#include "library_dao_fixture.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

namespace tarlo::test {
namespace {

// Without an album count the field stays null, which is a different input from 0 although the
// ranking treats the two alike.
ArtistsTableData artistRow(const QString& id, const QString& name, std::optional<qint64> albums = std::nullopt,
                           bool external = false)
{
    ArtistsTableData row;
    row.id = id;
    row.name = name;
    row.albumCount = albums;
    row.isExternal = external;
    return row;
}

ArtistNameIndexPtr indexOf(const QList<ArtistsTableData>& rows)
{
    return runTask(buildLibraryArtistNameIndex(rows));
}

// Looks the name up by its normalized key and gives a null string when the key is absent, which
// matches none of the expected ids.
QString preferredId(const QList<ArtistsTableData>& rows, const QString& name)
{
    const ArtistNameIndexPtr index = indexOf(rows);
    const auto it = index->preferredByKey.constFind(normalizeMetadata(name));
    return it == index->preferredByKey.cend() ? QString() : it->id;
}

TEST(LibraryArtistNameIndexBuild, PrefersCatalogueRowsThenMoreAlbumsThenTheSmallerId)
{
    struct Case {
        const char* what;
        QList<ArtistsTableData> rows;
        const char* preferred;
    };
    const QString name = QStringLiteral("Night Echo");
    // The rules apply in turn: a row that is not external wins, then the higher album count with a
    // missing one as 0, then the smaller id. So x with 9 albums loses to y with 1 because x is
    // external. The first two cases swap the input order to show that it has no influence.
    const Case cases[] = {
        {"more albums", {artistRow("a2", name, 2), artistRow("a5", name, 5)}, "a5"},
        {"more albums first", {artistRow("a5", name, 5), artistRow("a2", name, 2)}, "a5"},
        {"equal counts: smaller id", {artistRow("b", name, 3), artistRow("a", name, 3)}, "a"},
        {"missing count is 0", {artistRow("a", name), artistRow("b", name, 1)}, "b"},
        {"missing equals 0: smaller id", {artistRow("b", name, 0), artistRow("a", name)}, "a"},
        {"not external beats counts", {artistRow("x", name, 9, true), artistRow("y", name, 1)}, "y"},
        {"other spelling, same key", {artistRow("p", QStringLiteral("NIGHT ECHO (band)"), 1), artistRow("q", name)},
         "p"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preferredId(c.rows, name), QString::fromLatin1(c.preferred)) << c.what;
    }
}

TEST(LibraryArtistNameIndexBuild, NamesWithoutATitleKeyAreNeverFound)
{
    // Key building drops a guest credit and a bracketed part, and here nothing else is left. An
    // empty key in the maps would make unrelated artists such as these two share one entry.
    const ArtistNameIndexPtr index =
        indexOf({artistRow("e", QStringLiteral("feat. Nobody")), artistRow("f", QStringLiteral("(Live)"))});
    EXPECT_TRUE(index->preferredByKey.isEmpty());
    EXPECT_TRUE(index->rowsByKey.isEmpty());
    EXPECT_EQ(index->resolveName(QStringLiteral("feat. Nobody")), std::nullopt);
    EXPECT_TRUE(index->resolveAll({QStringLiteral("feat. Nobody"), QStringLiteral("(Live)")}).isEmpty());
}

TEST(LibraryArtistNameIndexBuild, ResolveNameNeedsOneTitleKeyAndOptionallyOneRow)
{
    // The title key keeps the article and the name key drops it: this row has "the lanterns" and
    // "lanterns", the next one "lanterns" for both.
    const auto theLanterns = artistRow("1", QStringLiteral("The Lanterns"));
    const auto lanterns = artistRow("2", QStringLiteral("Lanterns"), 1);
    const auto lanternsAgain = artistRow("3", QStringLiteral("LANTERNS"), 4);
    // Two title keys under the name key "lanterns".
    EXPECT_EQ(indexOf({theLanterns, lanterns})->resolveName(QStringLiteral("Lanterns")), std::nullopt);
    // With a single title key under the name key, the missing article in the question does not
    // matter.
    EXPECT_EQ(indexOf({theLanterns})->resolveName(QStringLiteral("Lanterns")), theLanterns);
    // One title key with two rows: the preferred one, unless a unique row is
    // required.
    const ArtistNameIndexPtr twice = indexOf({lanterns, lanternsAgain});
    // Row 3 wins with 4 albums against 1, although row 2 has the smaller id.
    EXPECT_EQ(twice->resolveName(QStringLiteral("lanterns")), lanternsAgain);
    EXPECT_EQ(twice->resolveName(QStringLiteral("lanterns"), true), std::nullopt);
}

TEST(LibraryArtistNameIndexBuild, ResolveAllKeysEachFoundNameByItsTitleKey)
{
    const auto theLanterns = artistRow("1", QStringLiteral("The Lanterns"));
    const auto echo = artistRow("2", QStringLiteral("Night Echo"));
    const ArtistNameIndexPtr index = indexOf({theLanterns, echo});
    // The result is keyed by what was asked, not by the row found: "Lanterns" leads to the row of
    // "The Lanterns" under the key "lanterns". The guest credit falls away, and a name without a
    // match gets no entry.
    const QHash<QString, ArtistsTableData> found = index->resolveAll(
        {QStringLiteral("NIGHT ECHO feat. Guest"), QStringLiteral("Lanterns"), QStringLiteral("Unknown Band")});
    // "lanterns" is no title key of the index: found through resolveName.
    const QHash<QString, ArtistsTableData> expected{{QStringLiteral("night echo"), echo},
                                                    {QStringLiteral("lanterns"), theLanterns}};
    EXPECT_EQ(found, expected);
}

TEST(LibraryArtistNameIndexBuild, LargeLibrariesGiveTheSameIndexAsSmallOnes)
{
    // Above 64 names the keys come from a pool thread.
    QList<ArtistsTableData> rows;
    // 200 rows carry 150 names, so numbers 0 to 49 occur twice, as i and i + 150. The album counts
    // of such a pair never tie, since 150 % 7 is 3, so the count decides each time.
    for (int i = 0; i < 200; ++i) {
        rows.append(artistRow(QStringLiteral("id%1").arg(i, 3, 10, QLatin1Char('0')),
                              QStringLiteral("The Band %1").arg(i % 150), i % 7));
    }
    const ArtistNameIndexPtr large = indexOf(rows);
    // The reference is built here by adding the rows one by one in order. Comparing all three maps
    // would show keys that were matched to the wrong rows.
    ArtistNameIndex expected;
    for (const ArtistsTableData& row : rows) {
        expected.add(row, artistNameKeysOf(row.name), &isPreferredArtistRow);
    }
    EXPECT_EQ(large->preferredByKey, expected.preferredByKey);
    EXPECT_EQ(large->rowsByKey, expected.rowsByKey);
    EXPECT_EQ(large->rowsByArticleFreeKey, expected.rowsByArticleFreeKey);
    // "The Band 3" belongs to id003 with 3 albums and to id153 with 153 % 7 = 6, so the latter is
    // preferred.
    EXPECT_EQ(large->resolveName(QStringLiteral("Band 3"))->id, QStringLiteral("id153"));
}

// A cache whose loader counts its calls and can be told to fail.
struct CountingLoader {
    // Shared pointers let the test change the rows or failures after the loader was handed over,
    // and read the count from outside.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<int> failuresLeft = std::make_shared<int>(0);
    std::shared_ptr<QList<ArtistsTableData>> rows = std::make_shared<QList<ArtistsTableData>>();

    LibraryArtistNameIndexCache::Loader loader() const
    {
        return [calls = calls, failuresLeft = failuresLeft, rows = rows] {
            // Counted at the call itself, so a load that fails later is included.
            ++*calls;
            // The coroutine gets its state as parameters because those are copied into its frame.
            // Captures would live in the temporary lambda object, which is gone by the time the
            // sleep ends. The rows are copied at the call, so a later change reaches only later
            // loads.
            return [](std::shared_ptr<int> failuresLeft,
                      QList<ArtistsTableData> rows) -> QCoro::Task<QList<ArtistsTableData>> {
                // Finishes later, as a database read does.
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                if (*failuresLeft > 0) {
                    --*failuresLeft;
                    throw std::runtime_error("artists unreadable");
                }
                co_return rows;
            }(failuresLeft, *rows);
        };
    }
};

TEST(LibraryArtistNameIndexCacheTest, SharesOneBuildPerGenerationAndBuildsAgainAfterInvalidate)
{
    CountingLoader load;
    *load.rows = {artistRow("1", QStringLiteral("Night Echo"))};
    LibraryArtistNameIndexCache cache(load.loader());

    // Neither task is run to its end before both are requested, so the second call meets a build
    // still under way. Equal pointers and a count of 1 show that it joined that build.
    auto first = cache.current();
    auto second = cache.current(); // before the first build finished
    const ArtistNameIndexPtr a = runTask(std::move(first));
    const ArtistNameIndexPtr b = runTask(std::move(second));
    const ArtistNameIndexPtr c = runTask(cache.current());
    EXPECT_EQ(*load.calls, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);

    *load.rows = {artistRow("2", QStringLiteral("Lanterns"))};
    // New rows alone change nothing for the cache; it is this call that makes the next request
    // load again.
    EXPECT_EQ(cache.invalidate(), 0);
    EXPECT_EQ(cache.generation(), 1);
    const ArtistNameIndexPtr rebuilt = runTask(cache.current());
    EXPECT_EQ(*load.calls, 2);
    EXPECT_NE(rebuilt, a);
    EXPECT_TRUE(rebuilt->resolveName(QStringLiteral("Lanterns")));
    // The older index stays as it was for whoever holds it.
    EXPECT_TRUE(a->resolveName(QStringLiteral("Night Echo")));
    EXPECT_FALSE(a->resolveName(QStringLiteral("Lanterns")));
}

TEST(LibraryArtistNameIndexCacheTest, AFailedBuildReachesItsCallersAndIsNotKept)
{
    CountingLoader load;
    *load.failuresLeft = 1;
    *load.rows = {artistRow("1", QStringLiteral("Night Echo"))};
    LibraryArtistNameIndexCache cache(load.loader());

    // There is one failure to give out. If each caller had a build of its own, the second would
    // succeed; both throw because they share the failed one.
    auto first = cache.current();
    auto second = cache.current();
    EXPECT_THROW(runTask(std::move(first)), std::runtime_error);
    EXPECT_THROW(runTask(std::move(second)), std::runtime_error);
    // No invalidate is needed after a failure: this request starts load number 2, which succeeds.
    const ArtistNameIndexPtr index = runTask(cache.current());
    EXPECT_EQ(*load.calls, 2);
    EXPECT_TRUE(index->resolveName(QStringLiteral("Night Echo")));
}

class LibraryDaoArtistNameIndexTest : public LibraryDaoTest {};

TEST_F(LibraryDaoArtistNameIndexTest, FollowsTheArtistsTableAndIsSharedByCopies)
{
    seedArtist(QStringLiteral("ar1"), artistChange(QStringLiteral("ar1"), QStringLiteral("Night Echo")));
    ArtistsTableCompanion provisional = artistChange(QStringLiteral("ar2"), QStringLiteral("Lanterns"));
    provisional.isProvisional = true;
    seedArtist(QStringLiteral("ar2"), provisional);

    LibraryArtistNameIndexCache& cache = dao_->artistNameIndex();
    LibraryDao copy = *dao_;
    // The same address means that a copied DAO uses the one cache, and so does not build or
    // invalidate an index of its own.
    EXPECT_EQ(&copy.artistNameIndex(), &cache);
    // The first run of the table watch counts as a change too; wait for it
    // so that what follows sees only the writes below.
    ASSERT_TRUE(waitUntil([&] { return cache.generation() == 1; }));

    const ArtistNameIndexPtr before = runTask(cache.current());
    EXPECT_TRUE(before->resolveName(QStringLiteral("Night Echo")));
    // Provisional artists are not in the library's index.
    EXPECT_FALSE(before->resolveName(QStringLiteral("Lanterns")));
    // With no write in between, the very same index object comes back.
    EXPECT_EQ(runTask(cache.current()), before);

    runTask(dao_->upsertArtistCompanions({artistChange(QStringLiteral("ar3"), QStringLiteral("The Lanterns"))}));
    // Waits for at least 2, not exactly 2, so the wait also ends if the generation has already
    // moved past it.
    ASSERT_TRUE(waitUntil([&] { return cache.generation() >= 2; }));
    const ArtistNameIndexPtr after = runTask(cache.current());
    EXPECT_NE(after, before);
    // This also depends on the provisional "Lanterns" staying out. With it, two title keys would
    // stand under "lanterns" and the name would resolve to nothing. The assertion guards the
    // dereference that follows.
    ASSERT_TRUE(after->resolveName(QStringLiteral("Lanterns")));
    EXPECT_EQ(after->resolveName(QStringLiteral("Lanterns"))->id, QStringLiteral("ar3"));
}

} // namespace
} // namespace tarlo::test
