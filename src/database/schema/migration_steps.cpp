/*
 * Brings a database from one schema version to another inside a single write transaction.
 * upgradeSchema confirms the stored version, runs one step per version through runMigrationSteps,
 * and then lets completeDeclaredSchema fill in declared tables and columns that are still absent.
 * Indexes, the default settings row and the new version number follow before the commit. A
 * process-wide atomic, set by ScopedMigrationFailure, can make the run fail after a chosen step.
 */
#include "database/schema/migration_steps.h"

#include "common/app_logger.h"
#include "database/schema/migration_context.h"
#include "database/schema/migration_step_bodies.h"
#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"
#include "database/tables/all_tables.h"

#include <atomic>

namespace tarlo {

namespace {

// Stored version after whose step the upgrade fails; 0 when none.
std::atomic<qint64> injectedFailureVersion{0};

} // namespace

// Returns what it added, as "table" for a created table and "table.column" for a single column. On
// a schema that is already complete the list is empty and nothing is logged.
QStringList completeDeclaredSchema(MigrationContext& context)
{
    QStringList added;
    for (const TableInfo* table : allTables()) {
        const QString name = QString::fromLatin1(table->sqlName);
        if (context.createTableIfMissing(name)) {
            AppLogger::warning(QStringLiteral("Schema upgrade created the missing table %1.").arg(name));
            added.append(name);
            if (name == QLatin1String("app_settings")) {
                ensureLegacyKestrowColumns(context.connection());
            }
            // The table was just created from its full declaration, so its columns need no check.
            continue;
        }
        for (const ColumnInfo& column : table->columns) {
            const QString columnName = QString::fromLatin1(column.sqlName);
            // SQLite cannot add a NOT NULL column without a default; such a
            // table fails where it is used, as it would have before.
            if ((column.nullable || column.defaultSql) && context.addColumnIfMissing(name, columnName)) {
                AppLogger::warning(QStringLiteral("Schema upgrade added the missing column %1.%2.").arg(name, columnName));
                added.append(name + QLatin1Char('.') + columnName);
            }
        }
    }
    return added;
}

MigrationStepRangeException::MigrationStepRangeException(qint64 storedVersion)
    : SchemaException(QStringLiteral("No migration step exists for schema version %1").arg(storedVersion))
{
}

InjectedMigrationFailure::InjectedMigrationFailure(qint64 storedVersion)
    : SchemaException(QStringLiteral("Migration stopped after the step for schema version %1").arg(storedVersion))
{
}

ScopedMigrationFailure::ScopedMigrationFailure(qint64 storedVersion)
{
    // The value is shared by all threads and holds one version at a time, so a second guard
    // replaces the first.
    injectedFailureVersion.store(storedVersion);
}

ScopedMigrationFailure::~ScopedMigrationFailure()
{
    // Stores 0, not the value found at construction: when guards are nested, the end of the inner
    // one disarms the outer one too.
    injectedFailureVersion.store(0);
}

std::vector<MigrationStep> migrationSteps()
{
    using namespace migration;
    // Order is the lookup key: an entry's position plus kFirstMigratedSchemaVersion is the stored
    // version it serves, and the names play no part in the choice. Removing or inserting an entry
    // in the middle would shift every later step to the wrong version.
    return {
        {"from43To44", from43To44},     {"from44To45", from44To45},     {"from45To46", from45To46},
        {"from46To47", from46To47},     {"from47To48", from47To48},     {"from48To49", from48To49},
        {"from49To50", from49To50},     {"from50To51", from50To51},     {"from51To52", from51To52},
        {"from52To53", from52To53},     {"from53To54", from53To54},     {"from54To55", from54To55},
        {"from55To56", from55To56},     {"from56To57", from56To57},     {"from57To58", from57To58},
        {"from58To59", from58To59},     {"from59To60", from59To60},     {"from60To61", from60To61},
        {"from61To62", from61To62},     {"from62To63", from62To63},     {"from63To64", from63To64},
        {"from64To65", from64To65},     {"from65To66", from65To66},     {"from66To67", from66To67},
        {"from67To68", from67To68},     {"from68To69", from68To69},     {"from69To70", from69To70},
        {"from70To71", from70To71},     {"from71To72", from71To72},     {"from72To73", from72To73},
        {"from73To74", from73To74},     {"from74To75", from74To75},     {"from75To76", from75To76},
        {"from76To77", from76To77},     {"from77To78", from77To78},     {"from78To79", from78To79},
        {"from79To80", from79To80},     {"from80To81", from80To81},     {"from81To82", from81To82},
        {"from82To83", from82To83},     {"from83To84", from83To84},     {"from84To85", from84To85},
        {"from85To86", from85To86},     {"from86To87", from86To87},     {"from87To88", from87To88},
        {"from88To89", from88To89},     {"from89To90", from89To90},     {"from90To91", from90To91},
        {"from91To92", from91To92},     {"from92To93", from92To93},     {"from93To94", from93To94},
        {"_noMigration", noMigration},  {"_noMigration", noMigration},  {"_noMigration", noMigration},
        {"from97To98", from97To98},     {"from98To99", from98To99},     {"from99To100", from99To100},
        {"from100To101", from100To101}, {"from101To102", from101To102}, {"from102To103", from102To103},
        {"from103To104", from103To104}, {"from104To105", from104To105}, {"from105To106", from105To106},
        {"from106To107", from106To107}, {"from107To108", from107To108}, {"from108To109", from108To109},
        {"from109To110", from109To110}, {"from110To111", from110To111}, {"from111To112", from111To112},
        {"from112To113", from112To113}, {"from113To114", from113To114}, {"from114To115", from114To115},
        {"from115To116", from115To116}, {"from116To117", from116To117}, {"from117To118", from117To118},
        {"from118To119", from118To119}, {"from119To120", from119To120}, {"from120To121", from120To121},
        {"from121To122", from121To122},
    };
}

// Covers from up to but not including to: 119 to 122 runs the steps for 119, 120 and 121, and
// equal versions run none. The range is checked version by version, so steps before a missing one
// have already run when the exception is thrown; the caller's transaction has to undo them.
void runMigrationSteps(MigrationContext& context, qint64 from, qint64 to)
{
    const std::vector<MigrationStep> steps = migrationSteps();
    for (qint64 version = from; version < to; ++version) {
        const qint64 index = version - kFirstMigratedSchemaVersion;
        if (index < 0 || index >= static_cast<qint64>(steps.size())) {
            throw MigrationStepRangeException(version);
        }
        steps[static_cast<std::size_t>(index)].run(context);
        // Tested after the step, so the failure arrives with that step's changes made but not
        // committed.
        if (injectedFailureVersion.load() == version) {
            throw InjectedMigrationFailure(version);
        }
    }
}

// False means the stored version was no longer the expected one, for example because another
// connection had upgraded first; no step has run then.
bool upgradeSchema(Connection& writer, qint64 from, qint64 to)
{
    // An immediate transaction takes SQLite's write lock at once. The version read next therefore
    // cannot be changed by another connection before the commit.
    Transaction transaction(writer, Transaction::Kind::Immediate);
    if (readUserVersion(writer) != from) {
        transaction.rollback();
        return false;
    }
    MigrationContext context(writer);
    runMigrationSteps(context, from, to);
    // Runs after the steps, so that they meet the old tables as they were, and before the indexes,
    // which can only be built on columns that exist.
    completeDeclaredSchema(context);
    ensureIndexes(writer);
    insertDefaultSettingsRow(writer);
    // A pragma takes no bound value; the version is our own number.
    writer.execute(QStringLiteral("PRAGMA user_version = %1").arg(to));
    // SQLite keeps user_version in the database file under the same transaction, so the new number
    // and the schema changes become visible together or not at all.
    transaction.commit();
    AppLogger::info(QStringLiteral("Database upgraded from schema version %1 to %2.").arg(from).arg(to));
    return true;
}

} // namespace tarlo
