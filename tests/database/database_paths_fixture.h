#pragma once

#include <gtest/gtest.h>

#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/task_runner.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tarlo::test {

// The ways callers reach a row rule: in the database's own write
// transaction, or inside a transaction they hold open (which the rule must
// join, not nest); the rolled-back form shows that the rule wrote into the
// caller's transaction and committed nothing of its own.
enum class RulePath { write, openTransaction, rolledBackTransaction };

inline const char* rulePathName(RulePath path)
{
    switch (path) {
    case RulePath::write:
        return "write";
    case RulePath::openTransaction:
        return "openTransaction";
    case RulePath::rolledBackTransaction:
        return "rolledBackTransaction";
    }
    return "";
}

inline std::string rulePathParamName(const ::testing::TestParamInfo<RulePath>& info)
{
    return rulePathName(info.param);
}

// A database file opened as the program opens it (schema, WAL, foreign
// keys), reached through TarloDatabase.
class DatabasePathTest : public ::testing::TestWithParam<RulePath> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = openDatabase(dir_.filePath(QStringLiteral("tarlo.sqlite")));
    }

    void TearDown() override
    {
        if (db_) {
            runTask(db_->close());
        }
    }

    // Runs fn(Connection&) on the writer along the given path.
    template <typename Fn>
    void runOn(RulePath path, Fn fn)
    {
        if (path == RulePath::write) {
            runTask(db_->write(std::move(fn)));
            return;
        }
        auto body = [this, path, fn = std::move(fn)]() -> QCoro::Task<void> {
            DatabaseTransaction tx = co_await db_->beginTransaction();
            co_await tx.write(fn);
            if (path == RulePath::rolledBackTransaction) {
                co_await tx.rollback();
            } else {
                co_await tx.commit();
            }
        };
        runTask(body());
    }

    // Plain set-up and checks, in a write of their own.
    void seed(const QString& sql)
    {
        runTask(db_->write([sql](Connection& c) { c.execute(sql); }));
    }

    // The rows of a one-column SELECT, as texts, in the query's order.
    QStringList column(const QString& sql)
    {
        return runTask(db_->read([sql](Connection& c) {
            QStringList values;
            Statement select = c.prepare(sql);
            while (select.step() == StepResult::Row) {
                values.append(select.columnIsNull(0) ? QStringLiteral("NULL") : select.columnText(0));
            }
            return values;
        }));
    }

    // The rows of the query against the expected ones, shown as text.
    void expectRows(const QString& sql, const QStringList& expected)
    {
        EXPECT_EQ(column(sql).join(QStringLiteral("; ")).toStdString(),
                  expected.join(QStringLiteral("; ")).toStdString())
            << sql.toStdString();
    }

    static QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
};

} // namespace tarlo::test
