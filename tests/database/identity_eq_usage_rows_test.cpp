/*
 * Tests two groups of functions that work on a database handle: recording and resolving identity
 * aliases, and storing and loading eq presets and state. An alias leads from an old ID to a new
 * one within one entity kind, and resolving follows such links as a chain. A preset passes through
 * eqPresetRow, which checks and normalizes it, before saveEqPreset stores it. Some rows are
 * written by plain SQL, to get values into the tables that these functions refuse or do not set.
 */
#include "database/sqlite/sqlite_error.h"
#include "database/tables/artists_table.h"
#include "database/rules/eq_rules.h"
#include "database/rules/entity_identity_aliases_rules.h"
#include "database/tables/songs_table.h"
#include "row_test_database.h"
#include "support/task_runner.h"
#include "database/tables/database_tables.h"

namespace tarlo {
namespace {

// Starts each test with songs A, B and C and one artist, because an alias is refused unless its
// target row exists. No album is added, so A is a valid target for a song but not for an album.
class IdentityAliasTest : public test::RowTestDatabase {
protected:
    void SetUp() override
    {
        RowTestDatabase::SetUp();
        for (const char* id : {"A", "B", "C"}) {
            writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QString::fromUtf8(id), QStringLiteral("t")));
        }
        writer_->insert(unattachedTables().artistsTable(), ArtistsTableCompanion::insert(QStringLiteral("ar"), QStringLiteral("n")));
    }
};

TEST_F(IdentityAliasTest, OneAliasPerKindAndOldId)
{
    // The spaces around the old ID are trimmed before storing, so the next song alias for "old"
    // meets this same row.
    recordIdentityAlias(*db_, IdentityKind::song, QStringLiteral(" old "), QStringLiteral("B"),
                        QStringLiteral("exactMetadata"), at(100));
    // Puts a server ID on the row by hand. The null expected below then shows that recording the
    // alias again overwrites this column too, and not just the target and the reason.
    db_->execute(QStringLiteral("UPDATE entity_identity_aliases SET server_id = %1").arg(addServer()));
    recordIdentityAlias(*db_, IdentityKind::song, QStringLiteral("old"), QStringLiteral("C"),
                        QStringLiteral("recordingMbid"), at(200));
    recordIdentityAlias(*db_, IdentityKind::artist, QStringLiteral("old"), QStringLiteral("ar"),
                        QStringLiteral("stableMbid"), at(200));
    const auto aliases = readAll(unattachedTables().entityIdentityAliasTable());
    // Three recordings leave two rows: the second song alias replaced the first, while the artist
    // alias with the same old ID stands beside it, because the kind is part of what makes an alias
    // unique.
    ASSERT_EQ(aliases.size(), 2);
    EXPECT_EQ(aliases[0].serverId, std::nullopt);
    EXPECT_EQ(aliases[0].oldId, QStringLiteral("old"));
    EXPECT_EQ(aliases[0].newId, QStringLiteral("C"));
    EXPECT_EQ(aliases[0].matchReason, QStringLiteral("recordingMbid"));
    EXPECT_EQ(aliases[0].matchedAt, at(200));
    EXPECT_EQ(aliases[1].entityType, QStringLiteral("artist"));
}

TEST_F(IdentityAliasTest, RefusedAliases)
{
    struct Case {
        IdentityKind kind;
        const char* oldId;
        const char* newId;
        const char* message;
    };
    // IDs are compared after trimming, so "A" and " A " are the same ID, and a blank on either
    // side gives the same message as two equal IDs. The target is looked up by kind: A exists as a
    // song, yet the album case reports it as missing.
    const Case cases[] = {
        {IdentityKind::song, "A", " A ", "Song identity remapping requires two distinct IDs."},
        {IdentityKind::album, " ", "x", "Album identity remapping requires two distinct IDs."},
        {IdentityKind::artist, "x", "", "Artist identity remapping requires two distinct IDs."},
        {IdentityKind::song, "x", "missing", "Song identity remapping target does not exist."},
        {IdentityKind::album, "x", "A", "Album identity remapping target does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            recordIdentityAlias(*db_, c.kind, QString::fromUtf8(c.oldId), QString::fromUtf8(c.newId),
                                QStringLiteral("manualReview"), at(1));
            // Reached when nothing was thrown. It records a failure without leaving the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const IdentityRemapException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    EXPECT_EQ(count(QStringLiteral("entity_identity_aliases")), 0);
}

TEST_F(IdentityAliasTest, ChainsEndAtCyclesAndSelfAliases)
{
    // x is not a song itself; only the target has to exist. The chain x, A, B resolves to B in one
    // call, while the album kind has no alias for x and returns it unchanged.
    recordIdentityAlias(*db_, IdentityKind::song, QStringLiteral("x"), QStringLiteral("A"), QStringLiteral("singleCopy"), at(1));
    recordIdentityAlias(*db_, IdentityKind::song, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("singleCopy"), at(1));
    EXPECT_EQ(resolveIdentityAlias(*db_, IdentityKind::song, QStringLiteral("x")), QStringLiteral("B"));
    EXPECT_EQ(resolveIdentityAlias(*db_, IdentityKind::album, QStringLiteral("x")), QStringLiteral("x"));
    // Closes a cycle between A and B, which resolving must leave instead of going round forever.
    // From A the path is A, B, A, and from x it is x, A, B, A. Both give A, the ID at which the
    // path meets itself.
    recordIdentityAlias(*db_, IdentityKind::song, QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("singleCopy"), at(1));
    EXPECT_EQ(resolveIdentityAlias(*db_, IdentityKind::song, QStringLiteral("A")), QStringLiteral("A"));
    EXPECT_EQ(resolveIdentityAlias(*db_, IdentityKind::song, QStringLiteral("x")), QStringLiteral("A"));
    // Older data may hold an alias to itself.
    db_->execute(QStringLiteral("INSERT INTO entity_identity_aliases (entity_type, old_id, new_id, match_reason, "
                                "matched_at) VALUES ('song', 'C', 'C', 'sameId', 0)"));
    EXPECT_EQ(resolveIdentityAlias(*db_, IdentityKind::song, QStringLiteral("C")), QStringLiteral("C"));
}

class EqRowTest : public test::RowTestDatabase {};

// Builds a minimal configuration that agrees with the row's id and name. The values go in
// unescaped, so they must not contain quotes or backslashes.
QString presetJson(const QString& id, const QString& name)
{
    return QStringLiteral(R"({"id":"%1","name":"%2","bands":[]})").arg(id, name);
}

TEST_F(EqRowTest, PresetNamesAndIds)
{
    saveEqPreset(*db_, eqPresetRow(QStringLiteral("p1"), QStringLiteral("  Warm Bass "),
                                   presetJson(QStringLiteral("p1"), QStringLiteral("Warm Bass")), false, true));
    const EqPresetsTableData row = readOnly(unattachedTables().eqPresetsTable());
    // The display name is trimmed but keeps its capitals; the normalized name is lower-cased as
    // well and is the one used to detect duplicates.
    EXPECT_EQ(row.name, QStringLiteral("Warm Bass"));
    EXPECT_EQ(row.normalizedName, QStringLiteral("warm bass"));
    // The id p2 is new, but WARM BASS normalizes to the "warm bass" that p1 already holds. The
    // refusal comes from the database as a SqliteException, not from the checks in eqPresetRow.
    EXPECT_THROW(saveEqPreset(*db_, eqPresetRow(QStringLiteral("p2"), QStringLiteral("WARM BASS"), QStringLiteral("{}"),
                                                false, true)),
                 SqliteException);

    // The longest name still accepted. One more character makes the 121 of the first refused case,
    // so the limit itself is inclusive.
    const QString longest(kMaxPresetNameLength, QLatin1Char('n'));
    EXPECT_NO_THROW(eqPresetRow(QStringLiteral("p3"), longest, QStringLiteral("{}"), false, true));
    struct Case {
        const char* what;
        QString id;
        QString name;
        bool builtIn;
        bool valid;
    };
    // Each case breaks one rule and keeps the other arguments valid. An id starting with
    // "builtin:" is refused even with the builtIn flag off, and the flag is refused even with an
    // ordinary id.
    const Case refused[] = {
        {"121 characters", QStringLiteral("p"), longest + QLatin1Char('n'), false, true},
        {"blank name", QStringLiteral("p"), QStringLiteral("  "), false, true},
        {"empty id", QString(), QStringLiteral("n"), false, true},
        {"built-in id", QStringLiteral("builtin:flat"), QStringLiteral("n"), false, true},
        {"built-in preset", QStringLiteral("p"), QStringLiteral("n"), true, true},
        {"invalid configuration", QStringLiteral("p"), QStringLiteral("n"), false, false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            eqPresetRow(c.id, c.name, QStringLiteral("{}"), c.builtIn, c.valid);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidEqDataException& e) {
            // The cases share one message, so the trace above is what tells which of them failed.
            EXPECT_STREQ(e.what(), kInvalidSavedPresetMessage);
        }
    }
}

TEST_F(EqRowTest, LoadingSkipsDamagedRowsAndKeepsThem)
{
    saveEqPreset(*db_, eqPresetRow(QStringLiteral("b"), QStringLiteral("Beta"),
                                   presetJson(QStringLiteral("b"), QStringLiteral("Beta")), false, true));
    saveEqPreset(*db_, eqPresetRow(QStringLiteral("a"), QStringLiteral("alpha"),
                                   presetJson(QStringLiteral("a"), QStringLiteral("alpha")), false, true));
    // Plain SQL gets past the checks on saving. Row c does not hold JSON, the JSON of d says E
    // where the column says D, and the last row has an id with the reserved prefix.
    db_->execute(QStringLiteral(
        "INSERT INTO eq_presets VALUES ('c', 'C', 'c', 'not json'), ('d', 'D', 'd', '{\"id\":\"d\",\"name\":\"E\"}'), "
        "('builtin:x', 'X', 'x', '{\"id\":\"builtin:x\",\"name\":\"X\"}')"));
    const LoadedEqPresets loaded = loadEqPresets(*db_);
    // Damaged rows are counted and left out of the list but not deleted, so the table still holds
    // 2 + 3 = 5 rows. Preset a comes first although b was saved before it, so the list does not
    // follow the order of saving.
    EXPECT_EQ(loaded.damaged, 3);
    ASSERT_EQ(loaded.presets.size(), 2);
    EXPECT_EQ(loaded.presets[0].id, QStringLiteral("a"));
    EXPECT_EQ(count(QStringLiteral("eq_presets")), 5);
}

TEST_F(EqRowTest, StateKeepsTheResetNotice)
{
    // With no row left, the first save has to create one, and it must do so with the notice off.
    db_->execute(QStringLiteral("DELETE FROM eq_state"));
    saveEqState(*db_, QStringLiteral("{}"), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(readOnly(unattachedTables().eqStateTable()).legacyResetNotice);
    db_->execute(QStringLiteral("UPDATE eq_state SET legacy_reset_notice = 1"));
    // A null argument is stored as null and does not mean "leave as it is": the "{}" saved before
    // is gone afterwards. The notice is no argument of this function and has to survive the save.
    saveEqState(*db_, std::nullopt, QStringLiteral("builtin:flat"), QStringLiteral("p1"), QStringLiteral("{\"custom\":{}}"));
    const EqStateTableData row = readOnly(unattachedTables().eqStateTable());
    EXPECT_EQ(row.id, 1);
    EXPECT_TRUE(row.legacyResetNotice);
    EXPECT_EQ(row.configurationJson, std::nullopt);
    EXPECT_EQ(row.selectedPresetId, QStringLiteral("builtin:flat"));
    // An unfinished JSON array is refused before it can replace the stored configuration.
    EXPECT_THROW(saveEqState(*db_, QStringLiteral("[1"), std::nullopt, std::nullopt, std::nullopt), InvalidEqDataException);
    db_->execute(QLatin1String(kDismissLegacyResetNoticeSql));
    EXPECT_FALSE(readOnly(unattachedTables().eqStateTable()).legacyResetNotice);
}

} // namespace
} // namespace tarlo
