/*
 * Declares functions of one shared signature, so that each can stand as the callable of an entry
 * in the list built by migrationSteps(). A step gets the database only through the context and
 * returns nothing. The one way it can stop an upgrade is to throw, which leaves runMigrationSteps
 * before any later step and before the new version number is written.
 */
#pragma once

// The bodies of the migration steps, one function per stored version. Only
// the step list in migration_steps.cpp and the steps themselves call them.

namespace tarlo {

// A forward declaration is enough for reference parameters; a source file that defines a step and
// uses the context includes migration_context.h itself.
class MigrationContext;

namespace migration {

// Stands in the list for stored versions 94, 95 and 96, which have no function of their own. The
// entries must stay, because steps are found by position.
void noMigration(MigrationContext& context);

// The first number is the stored version the step starts from, the second the version it leads to:
// a database at 43 needs this one first and then every later step in turn.
void from43To44(MigrationContext& context);
void from44To45(MigrationContext& context);
void from45To46(MigrationContext& context);
void from46To47(MigrationContext& context);
void from47To48(MigrationContext& context);
void from48To49(MigrationContext& context);
void from49To50(MigrationContext& context);
void from50To51(MigrationContext& context);
void from51To52(MigrationContext& context);
void from52To53(MigrationContext& context);
void from53To54(MigrationContext& context);
void from54To55(MigrationContext& context);
void from55To56(MigrationContext& context);
void from56To57(MigrationContext& context);
void from57To58(MigrationContext& context);
void from58To59(MigrationContext& context);
void from59To60(MigrationContext& context);
void from60To61(MigrationContext& context);
void from61To62(MigrationContext& context);
void from62To63(MigrationContext& context);
void from63To64(MigrationContext& context);
void from64To65(MigrationContext& context);
void from65To66(MigrationContext& context);

// Steps run in version order, but the context creates tables from the current declarations. A
// table created by an early step therefore already has columns that a later step adds, so later
// steps have to allow for columns that are present.
void from66To67(MigrationContext& context);
void from67To68(MigrationContext& context);
void from68To69(MigrationContext& context);
void from69To70(MigrationContext& context);
void from70To71(MigrationContext& context);
void from71To72(MigrationContext& context);
void from72To73(MigrationContext& context);
void from73To74(MigrationContext& context);
void from74To75(MigrationContext& context);
void from75To76(MigrationContext& context);
void from76To77(MigrationContext& context);
void from77To78(MigrationContext& context);
void from78To79(MigrationContext& context);
void from79To80(MigrationContext& context);
void from80To81(MigrationContext& context);
void from81To82(MigrationContext& context);
void from82To83(MigrationContext& context);
void from83To84(MigrationContext& context);
void from84To85(MigrationContext& context);
void from85To86(MigrationContext& context);
void from86To87(MigrationContext& context);
void from87To88(MigrationContext& context);
void from88To89(MigrationContext& context);
void from89To90(MigrationContext& context);
void from90To91(MigrationContext& context);
void from91To92(MigrationContext& context);
void from92To93(MigrationContext& context);
void from93To94(MigrationContext& context);

// Follows the three versions served by noMigration, so its entry stands at position 54 of the
// list, counted from 0.
void from97To98(MigrationContext& context);
void from98To99(MigrationContext& context);
void from99To100(MigrationContext& context);
void from100To101(MigrationContext& context);
void from101To102(MigrationContext& context);
void from102To103(MigrationContext& context);
void from103To104(MigrationContext& context);
void from104To105(MigrationContext& context);
void from105To106(MigrationContext& context);
void from106To107(MigrationContext& context);
void from107To108(MigrationContext& context);
void from108To109(MigrationContext& context);
void from109To110(MigrationContext& context);
void from110To111(MigrationContext& context);
void from111To112(MigrationContext& context);
void from112To113(MigrationContext& context);
void from113To114(MigrationContext& context);
void from114To115(MigrationContext& context);
void from115To116(MigrationContext& context);
void from116To117(MigrationContext& context);
void from117To118(MigrationContext& context);
void from118To119(MigrationContext& context);
void from119To120(MigrationContext& context);
void from120To121(MigrationContext& context);
// The last step. Raising the schema version needs another function here and its entry at the end
// of the list; without the entry, runMigrationSteps throws MigrationStepRangeException on reaching
// the new version.
void from121To122(MigrationContext& context);

} // namespace migration
} // namespace tarlo
