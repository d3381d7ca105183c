/*
 * Checks what the equalizer repository makes of stored rows and what it agrees to store. Rows are
 * written either through the repository or by direct SQL, where the repository would refuse them,
 * and then read back with load() or raw queries. Presets live in one table, while the active
 * configuration, selected and origin ids and drafts share a single row in another. Loading must
 * cope with empty, damaged or outdated rows, and a refused write must leave the state row as it
 * was.
 */
#include "database/dao_test_fixture.h"

#include "database/daos/eq_dao.h"
#include "database/rules/eq_rules.h"
#include "features/equalizer/data/eq_repository.h"

namespace tarlo {
namespace {

using test::DaoTest;
using test::runTask;

// Repository tasks are run to their end one at a time, so a query after a write sees its final
// result.
class EqRepositoryTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
    }

    EqStoredState load() { return runTask(repository_->load()); }

    // The gain on the first filter makes the configuration differ from the flat default, and
    // different gains tell two presets apart.
    static EqPreset userPreset(const QString& id, const QString& name, double firstGain = 2)
    {
        EqConfiguration c = EqConfiguration::forMode();
        c.filters[0].gainDb = firstGain;
        return EqPreset{id, name, c, std::nullopt, false};
    }

    // Goes around the repository's checks, so the JSON may be malformed or disagree with the row's
    // id.
    void insertPresetRow(const QString& id, const QString& name, const QString& json)
    {
        exec(QStringLiteral("INSERT INTO eq_presets (id, name, normalized_name, preset_json) VALUES (?, ?, ?, ?)"),
             {id, name, name.toLower(), json});
    }

    // The row id is fixed at 1, so a test that stores several states has to delete the earlier row
    // first. A default SqlValue leaves its column without a value.
    void insertState(SqlValue configuration, SqlValue selected, SqlValue origin, SqlValue workspaces)
    {
        exec(QStringLiteral("INSERT INTO eq_state (id, configuration_json, selected_preset_id, origin_preset_id, "
                            "workspaces_json) VALUES (1, ?, ?, ?, ?)"),
             {configuration, selected, origin, workspaces});
    }

    static QString json(const OrderedJson& value) { return dumpOrderedJson(value); }

    std::unique_ptr<EqDao> dao_;
    std::unique_ptr<EqRepository> repository_;
};

TEST_F(EqRepositoryTest, AnEmptyDatabaseSelectsFlatSwitchedOff)
{
    const EqStoredState state = load();
    EXPECT_EQ(state.configuration, EqConfiguration::forMode());
    EXPECT_EQ(state.selectedPresetId, QStringLiteral("builtin:flat"));
    EXPECT_EQ(state.originPresetId, QStringLiteral("builtin:flat"));
    // Loading supplies a workspace for the active key even when no drafts were ever stored.
    ASSERT_EQ(state.workspaces.size(), 1);
    EXPECT_EQ(state.workspaces[0].first, QStringLiteral("builtin:flat"));
    EXPECT_EQ(state.workspaces[0].second.current(), EqConfiguration::forMode());
    EXPECT_TRUE(state.presets.isEmpty());
    EXPECT_FALSE(state.storageNotice);
    EXPECT_FALSE(state.legacyResetNotice);
}

TEST_F(EqRepositoryTest, DamagedRowsAreSkippedKeptAndReported)
{
    runTask(repository_->savePreset(userPreset(QStringLiteral("good"), QStringLiteral("Good"))));
    insertPresetRow(QStringLiteral("notjson"), QStringLiteral("Not JSON"), QStringLiteral("{"));
    // Valid JSON, but the id inside, "another", is not the row's id "other".
    insertPresetRow(QStringLiteral("other"), QStringLiteral("Other"),
                    json(userPreset(QStringLiteral("another"), QStringLiteral("Other")).toJson()));
    // Ids starting with "builtin:" belong to the built-in presets, so a user row that uses one is
    // rejected although its JSON is consistent.
    insertPresetRow(QStringLiteral("builtin:x"), QStringLiteral("Mine"),
                    json(userPreset(QStringLiteral("builtin:x"), QStringLiteral("Mine")).toJson()));
    // The ten-band mode needs its full set of filters; one fewer makes the configuration damaged,
    // and loading falls back to the default.
    OrderedJson nineBands = EqConfiguration::forMode(EqMode::tenBand).toJson();
    nineBands["filters"].erase(nineBands["filters"].begin());
    insertState(json(nineBands), SqlValue(), SqlValue(), SqlValue());

    const EqStoredState state = load();
    ASSERT_EQ(state.presets.size(), 1);
    EXPECT_EQ(state.presets[0].id, QStringLiteral("good"));
    EXPECT_EQ(state.configuration, EqConfiguration::forMode());
    EXPECT_EQ(state.storageNotice, QString::fromLatin1(kDamagedEqDataNotice));
    // One good row and three damaged ones: loading skips the damaged rows but does not delete
    // them.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM eq_presets")), 4);
}

TEST_F(EqRepositoryTest, TheActiveKeyFollowsTheStoredRow)
{
    const EqPreset warm = userPreset(QStringLiteral("warm"), QStringLiteral("Warm"), 4);
    runTask(repository_->savePreset(warm));
    const EqConfiguration drawn = userPreset(QStringLiteral("x"), QStringLiteral("x"), -3).configuration;
    // The drafts column is an object keyed by preset id, with "custom" for work that belongs to no
    // preset.
    const QString workspaces = json(OrderedJson{{"custom", EqWorkspace::fromConfiguration(drawn).toJson()}});
    struct Case {
        const char* name;
        EqConfiguration configuration;
        SqlValue selected;
        SqlValue origin;
        SqlValue workspaces;
        std::optional<QString> key;
    };
    // The key is the id expected for both the selected and the origin preset, and an empty one
    // means Custom. With drafts stored, a selection that no longer exists falls to Custom. Without
    // drafts, the selection stands if its configuration matches; otherwise the origin is used, and
    // Custom if there is none.
    const Case cases[] = {
        {"a vanished selection with drafts stored", drawn, QStringLiteral("gone"), SqlValue(), workspaces, std::nullopt},
        {"no drafts, the selection matches ignoring enabled", warm.configuration.withEnabled(true),
         QStringLiteral("warm"), SqlValue(), SqlValue(), QStringLiteral("warm")},
        {"no drafts, differs, origin exists", drawn, QStringLiteral("warm"), QStringLiteral("builtin:bass"), SqlValue(),
         QStringLiteral("builtin:bass")},
        {"no drafts, differs, no origin", drawn, QStringLiteral("warm"), SqlValue(), SqlValue(), std::nullopt},
    };
    for (const Case& c : cases) {
        exec(QStringLiteral("DELETE FROM eq_state"));
        insertState(json(c.configuration.toJson()), c.selected, c.origin, c.workspaces);
        const EqStoredState state = load();
        // The warm preset has 4 dB on its first filter and the drawn configuration -3 dB, so the
        // last two cases cannot keep "warm" selected.
        EXPECT_EQ(state.selectedPresetId, c.key) << c.name;
        EXPECT_EQ(state.originPresetId, c.key) << c.name;
        // Whatever key is chosen, the stored configuration itself is returned unchanged, including
        // its enabled flag.
        EXPECT_EQ(state.configuration, c.configuration) << c.name;
        EXPECT_TRUE(eqWorkspaceFor(state.workspaces, c.key.value_or(QStringLiteral("custom")))) << c.name;
        EXPECT_FALSE(state.storageNotice) << c.name;
    }
}

TEST_F(EqRepositoryTest, WritesAreCheckedAndPairedWritesAreOneTransaction)
{
    EqConfiguration tooMany = EqConfiguration::forMode(EqMode::advanced);
    // The filters differ only in frequency, from 100 to 132 Hz, so it is their number that the
    // save has to refuse.
    for (int i = 0; i < 33; ++i) {
        tooMany.filters << EqFilter{EqFilterType::peaking, 100.0 + i, 1, 1, true};
    }
    const EqConfiguration flat = EqConfiguration::forMode();
    const EqWorkspaceMap drafts = {{QStringLiteral("custom"), EqWorkspace::fromConfiguration(flat)}};
    runTask(repository_->saveState(flat, std::nullopt, std::nullopt, drafts));
    // The raw column text is kept and compared after each refused write, which shows a changed row
    // without going through load().
    const QStringList before = texts(QStringLiteral("SELECT configuration_json FROM eq_state"));
    try {
        runTask(repository_->saveState(tooMany, std::nullopt, std::nullopt, drafts));
        ADD_FAILURE() << "33 filters stored";
    } catch (const InvalidEqDataException& error) {
        EXPECT_STREQ(error.what(), "Invalid equalizer configuration");
    }
    EXPECT_EQ(texts(QStringLiteral("SELECT configuration_json FROM eq_state")), before);

    // A name like a built-in's is the controller's to refuse; a case twin is the table's.
    runTask(repository_->savePreset(userPreset(QStringLiteral("a"), QStringLiteral("Flat"))));
    // Names are compared trimmed and without regard to case, so "  flat " collides with the "Flat"
    // just saved under another id.
    EXPECT_ANY_THROW(runTask(repository_->savePreset(userPreset(QStringLiteral("b"), QStringLiteral("  flat ")))));
    EXPECT_THROW(runTask(repository_->savePreset(userPreset(QStringLiteral("builtin:c"), QStringLiteral("C")))),
                 InvalidEqDataException);

    // The preset write fails on the unique name: the state row keeps its old value.
    const EqConfiguration loud = userPreset(QStringLiteral("x"), QStringLiteral("x"), 6).configuration;
    // The configuration has 6 dB where the stored one is flat, so a state write that was not
    // rolled back would show in the comparison.
    EXPECT_ANY_THROW(runTask(repository_->savePresetAndState(loud, std::nullopt,
                                                             userPreset(QStringLiteral("d"), QStringLiteral("FLAT")),
                                                             std::nullopt, drafts)));
    EXPECT_EQ(texts(QStringLiteral("SELECT configuration_json FROM eq_state")), before);

    // The preset is stored under its trimmed name, "Loud", and the state written in the same call
    // selects it.
    runTask(repository_->savePresetAndState(loud, QStringLiteral("e"), userPreset(QStringLiteral("e"), QStringLiteral(" Loud ")),
                                            QStringLiteral("e"), drafts));
    EXPECT_EQ(texts(QStringLiteral("SELECT name FROM eq_presets WHERE id = 'e'")), QStringList{QStringLiteral("Loud")});
    EXPECT_EQ(load().configuration, loud);
    // The first id names the preset to delete; the two empty values after it clear the selection
    // and the origin, so the state does not point at a deleted preset.
    runTask(repository_->deletePresetAndSaveState(flat, QStringLiteral("e"), std::nullopt, std::nullopt, drafts));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM eq_presets WHERE id = 'e'")), 0);
    EXPECT_EQ(load().configuration, flat);
}

TEST_F(EqRepositoryTest, TheLegacyNoticeStaysDismissed)
{
    // Only the flag is given, so the row has no configuration, and loading still has to report the
    // notice.
    exec(QStringLiteral("INSERT INTO eq_state (id, legacy_reset_notice) VALUES (1, 1)"));
    EXPECT_TRUE(load().legacyResetNotice);
    runTask(repository_->dismissLegacyResetNotice());
    EXPECT_FALSE(load().legacyResetNotice);
    // Saving a state rewrites this same row without mentioning the flag, and must not bring the
    // notice back.
    runTask(repository_->saveState(EqConfiguration::forMode(), std::nullopt, std::nullopt, {}));
    EXPECT_FALSE(load().legacyResetNotice);
}

} // namespace
} // namespace tarlo
