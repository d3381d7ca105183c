#pragma once

#include "database/schema/schema_exceptions.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tarlo {

class Connection;
class MigrationContext;

// The first stored version that is upgraded step by step; older files are
// rebuilt.
inline constexpr qint64 kFirstMigratedSchemaVersion = 43;

// One entry of the step list: entry i brings a stored schema from version
// 43 + i to 44 + i.
struct MigrationStep {
    const char* name;
    void (*run)(MigrationContext& context);
};

// The 79 steps from 43 to 122, in order.
std::vector<MigrationStep> migrationSteps();

// Runs the steps for the versions from, from + 1, ..., to - 1, each finished
// before the next starts; the first failure ends the run with its error.
// Nothing runs when from >= to.
void runMigrationSteps(MigrationContext& context, qint64 from, qint64 to);

// Creates every declared table the file still lacks and adds every declared
// column that SQLite can add to an existing table (nullable or with a
// default); gives "table" and "table.column" for each one it made. The steps
// leave nothing for it on any file an earlier release wrote; it serves files
// that lost a table or column that no step creates.
QStringList completeDeclaredSchema(MigrationContext& context);

// The upgrade of a stored version from 43 to 121, all in one transaction:
// the steps, then every declared table that is still missing, the indexes,
// the default settings row and the new user_version. Any failure rolls all of
// it back and leaves the stored version as it was. False when the stored
// version was no longer `from` once the transaction held the file (another
// connection upgraded it meanwhile); nothing was changed then.
bool upgradeSchema(Connection& writer, qint64 from, qint64 to);

// A stored version with no entry in the step list.
class MigrationStepRangeException : public SchemaException {
public:
    explicit MigrationStepRangeException(qint64 storedVersion);
    const char* typeName() const override { return "MigrationStepRangeException"; }
};

// ---- Test hook ----

// The failure that a ScopedMigrationFailure raises.
class InjectedMigrationFailure : public SchemaException {
public:
    explicit InjectedMigrationFailure(qint64 storedVersion);
    const char* typeName() const override { return "InjectedMigrationFailure"; }
};

// While it lives, the upgrade fails right after the step for the given stored
// version has made its changes, so tests can watch the rollback.
class ScopedMigrationFailure {
public:
    explicit ScopedMigrationFailure(qint64 storedVersion);
    ~ScopedMigrationFailure();
    ScopedMigrationFailure(const ScopedMigrationFailure&) = delete;
    ScopedMigrationFailure& operator=(const ScopedMigrationFailure&) = delete;
};

} // namespace tarlo
