// The readers of the verification bookkeeping and the artist-id evidence.

#include "api/models/browse_models.h"
#include "features/library/data/library_sync_freshness.h"
#include "features/library/domain/sync_metadata.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Both values are stored as plain text in otherwise empty metadata, even though one holds a JSON
// list and the other a number. Broken input can thus reach the readers unchanged.
std::optional<QString> withPending(const QString& ids, const QString& offset)
{
    SyncMetadataUpdates updates;
    updates.append({QString::fromLatin1(sync_metadata_keys::kPendingIndexesArtistIds), ids});
    updates.append({QString::fromLatin1(sync_metadata_keys::kPendingIndexesOffset), offset});
    return mergeSyncMetadataJson(std::nullopt, updates);
}

// The offset is held between 0 and the number of ids, and remaining is that number minus the
// offset. With five ids, 7 becomes 5 and leaves 0, while -2 becomes 0 and leaves 5. Text that is
// not a number counts as 0.
TEST(PendingIndexesProgressTest, IdsAreTextsAndTheOffsetIsClamped)
{
    const QString five = QStringLiteral("[\"a\",\"b\",\"c\",\"d\",\"e\"]");
    struct Case {
        const char* name;
        QString ids;
        QString offset;
        QStringList expectedIds;
        qint64 offset_;
        qint64 remaining;
    };
    const QStringList abcde{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                            QStringLiteral("e")};
    // In the mixed list " a " is trimmed, and the empty text and the number 3 are dropped. The
    // offset applies to what is left: two ids minus 1 gives 1 remaining, not 3. A value that is
    // not a readable list gives no ids and no error.
    const QList<Case> cases = {
        {"offset past the end", five, QStringLiteral("7"), abcde, 5, 0},
        {"negative offset", five, QStringLiteral("-2"), abcde, 0, 5},
        {"offset not a number", five, QStringLiteral("x"), abcde, 0, 5},
        {"mixed list", QStringLiteral("[\" a \",\"\",3,\"b\"]"), QStringLiteral("1"),
         {QStringLiteral("a"), QStringLiteral("b")}, 1, 1},
        {"not a list", QStringLiteral("{\"a\":1}"), QStringLiteral("0"), {}, 0, 0},
        {"broken JSON", QStringLiteral("[\"a\""), QStringLiteral("0"), {}, 0, 0},
    };
    for (const Case& c : cases) {
        const PendingIndexesProgress progress = readPendingIndexesProgress(withPending(c.ids, c.offset));
        EXPECT_EQ(progress.artistIds, c.expectedIds) << c.name;
        EXPECT_EQ(progress.offset, c.offset_) << c.name;
        EXPECT_EQ(progress.remaining, c.remaining) << c.name;
        // The shortcut reader must agree with the full one for every row, including the broken
        // ones.
        EXPECT_EQ(pendingIndexArtistsRemaining(withPending(c.ids, c.offset)), c.remaining) << c.name;
    }
    EXPECT_EQ(readPendingIndexesProgress(std::nullopt), PendingIndexesProgress{});
}

// Ids are trimmed, blanks and repeats dropped, and the rest sorted before hashing, so " a", "", "b
// " and "a" reduce to a and b. The fixed hash also catches a change in the separator or hash
// function, which comparing two computed fingerprints would miss.
TEST(ArtistIdEvidenceTest, FingerprintIgnoresBlanksRepeatsAndOrder)
{
    const QString fingerprint = artistIdsFingerprint({QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(fingerprint, artistIdsFingerprint({QStringLiteral(" a"), QString(), QStringLiteral("b "),
                                                 QStringLiteral("a")}));
    // SHA-1 of "a\nb".
    EXPECT_EQ(fingerprint, QStringLiteral("fcd127ffa1016069006ad91f3f361248f9bdf272"));

    Indexes indexes;
    Artist first;
    first.id = QStringLiteral(" a ");
    first.name = QStringLiteral("First");
    // The copy keeps the id " a " and changes only the name, so both artists share one trimmed id.
    // The one in shortcut wins over the one in the letter index.
    Artist later = first;
    later.name = QStringLiteral("Later");
    Artist blank;
    blank.id = QStringLiteral("  ");
    IndexesIndex letter;
    letter.artists = {first, blank};
    indexes.indexes = {letter};
    indexes.shortcut = {later};
    const IndexArtists artists = indexArtistsById(indexes);
    EXPECT_EQ(artists.ids, QStringList{QStringLiteral("a")});
    EXPECT_EQ(artists.byId.value(QStringLiteral("a")).name, QStringLiteral("Later"));
    // The blank artist and the duplicate leave no trace: the fingerprint equals that of the single
    // id "a".
    EXPECT_EQ(indexesFingerprint(indexes), artistIdsFingerprint({QStringLiteral("a")}));
}

} // namespace
} // namespace tarlo
