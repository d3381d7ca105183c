/*
 * Checks the exact text of the sync metadata JSON and how it reads back. Most tests build a string
 * with mergeSyncMetadataJson, then either compare it character for character or pass it to the
 * read functions. Values are stored as strings in an object named "tarlo", next to whatever other
 * members the JSON already had. Missing or malformed input has to end in a default or an absent
 * value, not an error. The last test covers the album fingerprint, where a change in the hashed
 * text would change each stored value.
 */
#include <gtest/gtest.h>

#include "features/library/domain/sync_metadata.h"

#include <QCryptographicHash>
#include <QTimeZone>

namespace tarlo {
namespace {

TEST(SyncMetadata, MergeKeepsOtherMembersAndDropsEmptyObjects)
{
    // The members are not in alphabetical order, so a merge that passed through a key-sorting
    // QJsonObject would fail the string comparison below.
    const QString caps = QStringLiteral("{\"serverFingerprint\":{\"type\":\"x\"},\"extensions\":[]}");
    const std::optional<QString> merged =
        mergeSyncMetadataJson(caps, {{QStringLiteral("libraryFreshness"), QStringLiteral("current")}});
    EXPECT_EQ(merged, QStringLiteral(
                          "{\"serverFingerprint\":{\"type\":\"x\"},\"extensions\":[],\"tarlo\":{\"libraryFreshness\":"
                          "\"current\"}}"));
    EXPECT_EQ(readSyncFreshness(merged), LibrarySyncFreshness::current);

    // A monostate value removes its key. That empties the "tarlo" object, which goes too, so the
    // text is exactly caps again.
    const std::optional<QString> removed =
        mergeSyncMetadataJson(merged, {{QStringLiteral("libraryFreshness"), std::monostate{}}});
    EXPECT_EQ(removed, caps);
    const std::optional<QString> onlyTarlo =
        mergeSyncMetadataJson(std::nullopt, {{QStringLiteral("a"), QStringLiteral("1")}});
    // Here "tarlo" was the sole member, so removing its last key leaves nothing, and the result is
    // nullopt rather than "{}".
    EXPECT_EQ(mergeSyncMetadataJson(onlyTarlo, {{QStringLiteral("a"), std::monostate{}}}), std::nullopt);
}

TEST(SyncMetadata, ValueEncodingAndOrder)
{
    const QDateTime local(QDate(2024, 3, 5), QTime(10, 20, 30, 400), QTimeZone(3600));
    // Text that does not parse counts as an empty object. The keys keep the order given (z, a, t),
    // and the time is written in UTC: 10:20:30.400 at an offset of 3600 s becomes 09:20:30.400Z.
    const std::optional<QString> merged =
        mergeSyncMetadataJson(QStringLiteral("not json"), {{QStringLiteral("z"), qint64(2)},
                                                           {QStringLiteral("a"), true},
                                                           {QStringLiteral("t"), local}});
    EXPECT_EQ(merged, QStringLiteral("{\"tarlo\":{\"z\":\"2\",\"a\":\"true\",\"t\":\"2024-03-05T09:20:30.400Z\"}}"));
    EXPECT_EQ(readSyncMetadataInt(merged, QStringLiteral("z")), 2);
    // Text that is not a whole number reads as 0, just like a missing key, so a caller cannot tell
    // either from a stored 0.
    EXPECT_EQ(readSyncMetadataInt(merged, QStringLiteral("t")), 0);
    EXPECT_EQ(readSyncMetadataInt(merged, QStringLiteral("missing")), 0);
    const std::optional<QDateTime> time = readSyncMetadataTime(merged, QStringLiteral("t"));
    ASSERT_TRUE(time.has_value());
    // QDateTime compares instants, so this holds although the two values differ in time spec,
    // which the next check covers.
    EXPECT_EQ(*time, local);
    EXPECT_EQ(time->timeSpec(), Qt::LocalTime);
    EXPECT_FALSE(readSyncMetadataTime(merged, QStringLiteral("z")).has_value());

    // Non-string values read as absent.
    EXPECT_EQ(readSyncMetadataValue(QStringLiteral("{\"tarlo\":{\"k\":3}}"), QStringLiteral("k")), std::nullopt);
    EXPECT_EQ(readSyncFreshness(QStringLiteral("{\"tarlo\":{\"libraryFreshness\":\"weird\"}}")),
              LibrarySyncFreshness::verificationPending);
}

TEST(SyncMetadata, IncompleteAlbumEvidence)
{
    // The evidence is itself JSON text, stored as one string value, so it is parsed separately
    // from the metadata around it.
    auto withEvidence = [](const QString& text) {
        return mergeSyncMetadataJson(std::nullopt, {{QStringLiteral("libraryIncompleteAlbumEvidence"), text}});
    };
    EXPECT_TRUE(readIncompleteAlbumEvidence(withEvidence(QStringLiteral("[1,2]"))).isEmpty());
    EXPECT_TRUE(readIncompleteAlbumEvidence(withEvidence(QStringLiteral("{oops"))).isEmpty());
    // The number under b drops that entry alone; a and c survive.
    const QMap<QString, QString> evidence =
        readIncompleteAlbumEvidence(withEvidence(QStringLiteral("{\"a\":\"f1\",\"b\":7,\"c\":\"f3\"}")));
    EXPECT_EQ(evidence, (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("f1")},
                                                {QStringLiteral("c"), QStringLiteral("f3")}}));
}

TEST(SyncMetadata, AlbumFingerprint)
{
    const QString base = albumFingerprint(QStringLiteral("Name"), QStringLiteral("ar1"), QStringLiteral("Artist"), 12,
                                          3000, QStringLiteral("cov"));
    // SHA-256 gives 32 bytes, which is 64 hex digits.
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(base, base.toLower());
    EXPECT_NE(base, albumFingerprint(QStringLiteral("Name"), QStringLiteral("ar1"), QStringLiteral("Artist"), 12, 3000,
                                     QStringLiteral("cov2")));
    EXPECT_NE(base, albumFingerprint(QStringLiteral("Name"), QStringLiteral("ar1"), QStringLiteral("Artist"), 12,
                                     std::nullopt, QStringLiteral("cov")));
    // The hashed text is the JSON array as written.
    EXPECT_EQ(albumFingerprint(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
              QString::fromLatin1(QCryptographicHash::hash("[null,null,null,null,null,null]",
                                                           QCryptographicHash::Sha256)
                                      .toHex()));
}

} // namespace
} // namespace tarlo
