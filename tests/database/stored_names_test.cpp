/*
 * Pins the text under which enumeration values are stored and checks that the ways between a
 * value, its word and a StoredName agree. The plain tests stay in memory: one compares word lists
 * with literals, the other feeds in texts that belong to no status. The codec tests go through
 * SQLite: store() leaves one row in a temporary table, and readBack() decodes that row, so a read
 * makes sense only after a store. Unknown texts take the same path and have to come out unchanged.
 */
#include <gtest/gtest.h>

#include "common/local_audio_file.h"
#include "common/stored_name.h"
#include "database/sqlite/sql_value.h"
#include "database/tables/column_codec.h"
#include "database/tables/schema_enums.h"
#include "row_test_database.h"

#include <QMetaEnum>

namespace tarlo {
namespace {

// Every value of the enumeration, in declaration order, by its stored name.
template <typename E>
QStringList storedNamesOf()
{
    QStringList names;
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        const E value = static_cast<E>(meta.value(i));
        names.append(storedWordOf(value));
        // Leads the word just appended back to its value, by the free function and by StoredName.
        // If two different values shared a word, at least one of them would fail here.
        EXPECT_EQ(valueOfStoredWord<E>(names.last()), value) << names.last().toStdString();
        EXPECT_EQ(StoredName<E>::fromText(names.last()), StoredName<E>(value));
    }
    return names;
}

// The words are what the files hold and what the statements compare with:
// renaming a value would orphan every stored row.
TEST(StoredNamesTest, EachValueHasItsStoredWord)
{
    struct Case {
        const char* family;
        QStringList names;
        QStringList words;
    };
    // The lists are compared element by element, so a new enumerator fails until its word is added
    // here, and so does a changed declaration order.
    const Case cases[] = {
        {"work kind", storedNamesOf<LibrarySyncWorkKind>(),
         {"probe", "targetedHydration", "deltaReconcile", "catalogSnapshot", "compatibilityAudit", "fullRepair",
          "catalogAlbumPage", "catalogNewestRanks"}},
        {"work status", storedNamesOf<LibrarySyncWorkStatus>(),
         {"queued", "running", "completed", "failed", "cancelled", "awaitingConfirmation"}},
        {"candidate status", storedNamesOf<SyncCandidateStatus>(),
         {"collecting", "ready", "applying", "awaitingDeletionConfirmation"}},
        {"lease owner", storedNamesOf<SyncLeaseOwnerKind>(), {"foreground", "androidWorker", "signout"}},
        {"storage kind", storedNamesOf<AudioStorageKind>(), {"filesystem", "androidSaf"}},
        {"star item type", storedNamesOf<AnnotatedItemType>(), {"song", "album", "artist"}},
        {"star action", storedNamesOf<StarAction>(), {"star", "unstar"}},
        {"review entity type", storedNamesOf<IdentityKind>(), {"song", "album", "artist"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.names, c.words) << c.family;
    }
}

TEST(StoredNamesTest, AnUnknownNameIsKeptAsItWasRead)
{
    // The text begins with a complete valid word and goes on after the NUL. A comparison that
    // stopped at the terminator would take it for "queued"; the full length of the string has to
    // count.
    const QString nul = QStringLiteral("queued") + QChar(u'\0') + QStringLiteral("x");
    for (const QString& text : {QStringLiteral("Queued"), QStringLiteral(" queued"), QString(), nul,
                                QStringLiteral("laterStatus")}) {
        EXPECT_EQ(valueOfStoredWord<LibrarySyncWorkStatus>(text), std::nullopt) << text.toStdString();
        const auto stored = StoredName<LibrarySyncWorkStatus>::fromText(text);
        EXPECT_FALSE(stored.value());
        EXPECT_EQ(stored.text(), text);
        // A name with no value must differ from each known status, so that code comparing a row's
        // status with an enumerator never matches a text it does not know.
        for (const char* word : {"queued", "running", "completed", "failed", "cancelled", "awaitingConfirmation"}) {
            EXPECT_NE(stored, *valueOfStoredWord<LibrarySyncWorkStatus>(QString::fromLatin1(word))) << word;
        }
    }
    // Two unknown names are compared by their text. If only the missing values were compared, "a"
    // and "b" would count as equal.
    EXPECT_NE(StoredName<LibrarySyncWorkStatus>::fromText(QStringLiteral("a")),
              StoredName<LibrarySyncWorkStatus>::fromText(QStringLiteral("b")));
    EXPECT_EQ(storedTextOf(std::optional<StoredName<SyncCandidateStatus>>()), std::nullopt);
}

// The column codec through a real file: what it writes is the value's word
// as TEXT, what it reads back is the same value, and a text no value has
// comes back unknown and is written back byte for byte.
class StoredNameCodecTest : public test::RowTestDatabase {
protected:
    void SetUp() override
    {
        RowTestDatabase::SetUp();
        // The column is called text and has no declared type, so SQLite converts nothing on insert
        // and typeof reports the class that was really bound. A column declared TEXT would turn a
        // bound integer into text and hide the mistake.
        db_->execute(QStringLiteral("CREATE TEMP TABLE word (text)"));
    }

    // The stored text and its type name as SQLite keeps them.
    std::pair<QString, QString> store(const SqlValue& value)
    {
        // Emptying the table first keeps it at one row, so the single step here and in readBack()
        // meets the value stored last.
        db_->execute(QStringLiteral("DELETE FROM word"));
        Statement insert = db_->prepare(QStringLiteral("INSERT INTO word VALUES (?)"));
        bindSqlValue(insert, 1, value);
        insert.run();
        Statement select = db_->prepare(QStringLiteral("SELECT text, typeof(text) FROM word"));
        EXPECT_EQ(select.step(), StepResult::Row);
        return {select.columnText(0), select.columnText(1)};
    }

    template <typename E>
    StoredName<E> readBack()
    {
        Statement select = db_->prepare(QStringLiteral("SELECT text FROM word"));
        EXPECT_EQ(select.step(), StepResult::Row);
        return ColumnCodec<StoredName<E>>::read(select, 0, select.columnType(0));
    }

    template <typename E>
    void roundTripEveryValue(const char* family)
    {
        SCOPED_TRACE(family);
        using Codec = ColumnCodec<StoredName<E>>;
        const QMetaEnum meta = QMetaEnum::fromType<E>();
        for (int i = 0; i < meta.keyCount(); ++i) {
            const E value = static_cast<E>(meta.value(i));
            SCOPED_TRACE(meta.key(i));
            // meta.key(i) is the enumerator's identifier, so this also demands that the stored
            // word is spelled exactly like the enumerator in the code.
            EXPECT_EQ(store(Codec::encode(value)), std::pair(QString::fromLatin1(meta.key(i)), QStringLiteral("text")));
            const StoredName<E> read = readBack<E>();
            EXPECT_EQ(read.value(), std::optional<E>(value));
            EXPECT_EQ(Codec::text(read), QString::fromLatin1(meta.key(i)));
        }
        // The second text is the first enumerator in capitals, for the work kinds "PROBE" instead
        // of "probe", which shows that reading distinguishes case. The first carries a non-ASCII
        // letter through the encoding.
        for (const QString& unknown : {QStringLiteral("laterKind ü"), QString::fromLatin1(meta.key(0)).toUpper()}) {
            SCOPED_TRACE(unknown.toStdString());
            store(SqlValue(unknown));
            const StoredName<E> read = readBack<E>();
            EXPECT_EQ(read.value(), std::nullopt);
            for (int i = 0; i < meta.keyCount(); ++i) {
                EXPECT_NE(read, static_cast<E>(meta.value(i)));
            }
            EXPECT_EQ(store(Codec::encode(read)), std::pair(unknown, QStringLiteral("text")));
        }
    }
};

TEST_F(StoredNameCodecTest, EveryStoredKindRoundTripsAndAnUnknownTextSurvives)
{
    roundTripEveryValue<LibrarySyncWorkKind>("work kind");
    roundTripEveryValue<LibrarySyncWorkStatus>("work status");
    roundTripEveryValue<SyncCandidateStatus>("candidate status");
    roundTripEveryValue<SyncLeaseOwnerKind>("lease owner");
    roundTripEveryValue<AudioStorageKind>("storage kind");
    roundTripEveryValue<AnnotatedItemType>("star item type");
    roundTripEveryValue<IdentityKind>("review entity type");
}

} // namespace
} // namespace tarlo
