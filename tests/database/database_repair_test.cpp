#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "common/file_moves.h"
#include "common/file_system_exception.h"
#include "database/database_damage.h"
#include "database/database_damage_monitor.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/task_runner.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace tarlo {
namespace {

using test::runTask;

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every file of the folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        files.insert(name, test::fileBytes(folder + QLatin1Char('/') + name));
    }
    return files;
}

class RepairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
    }

    QString at(const char* suffix) const { return path_ + QLatin1String(suffix); }

    // A database file with a recorded damage and the given side files, as a
    // crash would leave them.
    void makeDamagedFiles(const QStringList& sideFiles = {})
    {
        {
            auto c = Connection::open(path_);
            c->execute(QStringLiteral("CREATE TABLE kept (v TEXT)"));
            c->execute(QStringLiteral("INSERT INTO kept (v) VALUES ('damaged copy')"));
        }
        for (const QString& suffix : sideFiles) {
            writeAll(path_ + suffix, "side file " + suffix.toUtf8());
        }
        DatabaseDamage damage;
        damage.code = 11;
        damage.stage = QStringLiteral("query");
        damage.at = QDateTime::fromSecsSinceEpoch(1, Qt::UTC);
        writeDatabaseDamageMarker(path_, damage);
    }

    std::unique_ptr<TarloDatabase> openDamaged(DamageMonitorOptions options = {})
    {
        options.checkFile = [](QString) -> QCoro::Task<DamageVerdict> { co_return DamageVerdict::damaged; };
        auto db = std::make_unique<TarloDatabase>(
            std::make_unique<ReopeningExecutor>(test::executorOptions(path_)), std::move(options));
        EXPECT_THROW(runTask(db->select<qint64>(QStringLiteral("SELECT 1"), {}, test::firstInt)),
                     DatabaseDamagedException);
        return db;
    }

    // The fresh database answers and holds the full schema.
    void expectFreshDatabase(TarloDatabase& db)
    {
        const auto tables = runTask(db.select<qint64>(
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('songs', 'kept')"),
            {}, test::firstInt));
        EXPECT_EQ(tables.at(0), 1); // songs, not the damaged file's table
        EXPECT_FALSE(db.damageListenable().value().has_value());
        EXPECT_FALSE(QFile::exists(at(".damage")));
    }

    QTemporaryDir dir_;
    QString path_;
};

TEST_F(RepairTest, SetsTheFileAndItsSideFilesAsideAndOpensAFreshOne)
{
    makeDamagedFiles({QStringLiteral("-wal"), QStringLiteral("-shm")});
    const QByteArray damagedBytes = test::fileBytes(path_);
    auto db = openDamaged();
    auto watch = db->watch<int>({SongsTable::info()}, [](Connection&) { return 1; });
    int runs = 0;
    QObject::connect(watch.get(), &WatchQuery::updated, [&runs] { ++runs; });

    runTask(repairDatabaseFile(*db));

    EXPECT_EQ(test::fileBytes(at(".corrupt")), damagedBytes);
    EXPECT_EQ(test::fileBytes(at(".corrupt-wal")), QByteArray("side file -wal"));
    EXPECT_EQ(test::fileBytes(at(".corrupt-shm")), QByteArray("side file -shm"));
    EXPECT_TRUE(QFile::exists(at(".readopt")));
    EXPECT_EQ(test::fileBytes(at(".readopt")), QByteArray());
    expectFreshDatabase(*db);
    EXPECT_TRUE(test::waitUntil([&] { return runs >= 1; })); // every watch ran again
    const auto infos = AppLogger::infoEntries();
    ASSERT_FALSE(infos.isEmpty());
    EXPECT_EQ(infos.last().text, QLatin1String("Database repaired: set aside as .corrupt number 0"));
    runTask(db->close());
}

TEST_F(RepairTest, TakenNumbersAreSkipped)
{
    struct Case {
        const char* name;
        QStringList taken;
        const char* expectedCopy;
    };
    const Case cases[] = {
        {"number 0 taken", {QStringLiteral(".corrupt")}, ".corrupt.1"},
        {"a side file of number 0 taken", {QStringLiteral(".corrupt-shm")}, ".corrupt.1"},
        {"0 and 1 taken", {QStringLiteral(".corrupt"), QStringLiteral(".corrupt.1-journal")}, ".corrupt.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden)) {
            QFile::remove(dir_.filePath(name));
        }
        for (const QString& suffix : c.taken) {
            writeAll(path_ + suffix, "elsewhere");
        }
        makeDamagedFiles();
        const QByteArray damagedBytes = test::fileBytes(path_);
        auto db = openDamaged();
        runTask(repairDatabaseFile(*db));
        EXPECT_EQ(test::fileBytes(at(c.expectedCopy)), damagedBytes);
        for (const QString& suffix : c.taken) {
            EXPECT_EQ(test::fileBytes(path_ + suffix), QByteArray("elsewhere"));
        }
        expectFreshDatabase(*db);
        runTask(db->close());
    }
}

TEST_F(RepairTest, ACrashAfterTheMainFileMovedIsResumedAtTheNextStart)
{
    makeDamagedFiles({QStringLiteral("-wal")});
    const QByteArray damagedBytes = test::fileBytes(path_);
    {
        DamageMonitorOptions crashing;
        crashing.rename = [path = path_](QString from, QString to) -> QCoro::Task<void> {
            co_await renameWithRetry(from, to);
            if (from == path) {
                throw FileSystemException(QStringLiteral("process ended"), to);
            }
        };
        auto db = openDamaged(crashing);
        EXPECT_THROW(runTask(repairDatabaseFile(*db)), FileSystemException);
        runTask(db->close());
    }
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_EQ(readDatabaseDamageMarker(path_)->setAside, 0);
    writeAll(at("-wal"), "late side file"); // left behind by something else

    auto restarted = openDamaged(); // the marker's number refuses the open
    EXPECT_EQ(runTask(restarted->recheckDamage()), DamageVerdict::damaged);
    runTask(repairDatabaseFile(*restarted));
    EXPECT_EQ(test::fileBytes(at(".corrupt")), damagedBytes);
    EXPECT_EQ(test::fileBytes(at(".corrupt-wal")), QByteArray("side file -wal"));
    EXPECT_EQ(test::fileBytes(at(".corrupt-wal.late")), QByteArray("late side file"));
    expectFreshDatabase(*restarted);
    runTask(restarted->close());
}

// Makes the folder refuse changes, also for root (immutable attribute).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path)
        : path_(std::move(path))
    {
        if (::geteuid() == 0) {
            immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
        } else {
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner);
        }
        QFile probe(path_ + QStringLiteral("/probe"));
        works_ = !probe.open(QIODevice::WriteOnly);
        probe.remove();
    }
    ~ReadOnlyFolder()
    {
        if (immutable_) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        }
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool works() const { return works_; }

private:
    QString path_;
    bool immutable_ = false;
    bool works_ = false;
};

TEST_F(RepairTest, AReadOnlyFolderFailsTheRepairAndKeepsEveryByte)
{
    makeDamagedFiles({QStringLiteral("-wal"), QStringLiteral("-shm")});
    auto db = openDamaged();
    const auto before = snapshot(dir_.path());
    {
        ReadOnlyFolder readOnly(dir_.path());
        if (!readOnly.works()) {
            GTEST_SKIP() << "cannot make a folder read-only here";
        }
        EXPECT_THROW(runTask(repairDatabaseFile(*db)), FileSystemException);
    }
    EXPECT_EQ(snapshot(dir_.path()), before);
    EXPECT_TRUE(db->damageListenable().value().has_value());
    runTask(db->close());
}

TEST_F(RepairTest, OnlyAMarkedDatabaseIsRepaired)
{
    auto db = test::openDatabase(path_);
    runTask(db->select<qint64>(QStringLiteral("SELECT 1"), {}, test::firstInt));
    try {
        runTask(repairDatabaseFile(*db));
        FAIL() << "repaired a sound database";
    } catch (const DatabaseStateException& e) {
        EXPECT_STREQ(e.what(), "database is not marked damaged");
    }
    EXPECT_FALSE(QFile::exists(at(".corrupt")));
    runTask(db->close());
}

TEST_F(RepairTest, ACleanRecheckClearsTheDamage)
{
    makeDamagedFiles();
    DamageMonitorOptions options;
    int checks = 0;
    options.checkFile = [&checks](QString) -> QCoro::Task<DamageVerdict> {
        co_return ++checks == 1 ? DamageVerdict::damaged : DamageVerdict::clean;
    };
    auto db = std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(test::executorOptions(path_)),
                                              options);
    EXPECT_THROW(runTask(db->select<qint64>(QStringLiteral("SELECT 1"), {}, test::firstInt)),
                 DatabaseDamagedException);
    EXPECT_EQ(runTask(db->recheckDamage()), DamageVerdict::clean);
    EXPECT_FALSE(QFile::exists(at(".damage")));
    const auto kept = runTask(db->select<qint64>(QStringLiteral("SELECT count(*) FROM kept"), {}, test::firstInt));
    EXPECT_EQ(kept.at(0), 1); // the same file, now in use again
    runTask(db->close());
}

} // namespace
} // namespace tarlo
