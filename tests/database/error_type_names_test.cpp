/*
 * Checks that typeNameOf, given only an exception_ptr, reports the class that was really thrown,
 * for database exceptions from several headers. A table pairs stored exceptions with the name
 * expected for each, and one loop compares them.
 */
#include <gtest/gtest.h>

#include "common/error_description.h"
#include "database/database_damage.h"
#include "database/database_errors.h"
#include "database/rules/eq_rules.h"
#include "database/schema/schema_exceptions.h"
#include "database/sqlite/sqlite_error.h"
#include "database/tables/table_types.h"

namespace tarlo {
namespace {

// Logs and stored error records name a database failure by its own class,
// not by its standard base, whichever family it belongs to.
TEST(ErrorTypeNames, DatabaseFamiliesNameTheirOwnClass)
{
    // The same pointer serves twice: as a case of its own, and as the cause handed to
    // DatabaseWorkerException, which must still be named by its outer class and not by the
    // SqliteException inside it.
    const auto sqlite = std::make_exception_ptr(SqliteException(5, QStringLiteral("database is locked")));
    const struct {
        std::exception_ptr error;
        // The bare class name, with no namespace prefix, so a qualified result would fail the
        // comparison.
        const char* typeName;
    } cases[] = {
        {sqlite, "SqliteException"},
        {std::make_exception_ptr(DatabaseWorkerException(QStringLiteral("writer"), sqlite)), "DatabaseWorkerException"},
        {std::make_exception_ptr(DatabaseStateException(QStringLiteral("database closed"))), "DatabaseStateException"},
        {std::make_exception_ptr(ServerNotConfiguredException(7)), "ServerNotConfiguredException"},
        {std::make_exception_ptr(DatabaseDamageFormatException(QStringLiteral("bad"))), "DatabaseDamageFormatException"},
        {std::make_exception_ptr(SchemaUpgradeUnavailableException(12)), "SchemaUpgradeUnavailableException"},
        {std::make_exception_ptr(RowReadException(QStringLiteral("songs.id is NULL"))), "RowReadException"},
        {std::make_exception_ptr(EnumNameException(QStringLiteral("twice"), QStringLiteral("RepeatMode"))),
         "EnumNameException"},
        {std::make_exception_ptr(InvalidEqDataException("bad preset")), "InvalidEqDataException"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typeNameOf(c.error), QLatin1String(c.typeName));
    }
}

} // namespace
} // namespace tarlo
