#include <gtest/gtest.h>

#include "database/connection_pool.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tarlo {
namespace {

using test::runTask;

// Descriptors of this process that point at the file or its side files.
int openDescriptors(const QString& path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int count = 0;
    for (const QString& name : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(name)).startsWith(path)) {
            ++count;
        }
    }
    return count;
}

TEST(ConnectionPoolClose, ASecondCloseWaitsForTheConnectionsOfTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
    ConnectionPool pool(std::chrono::milliseconds(1000));
    runTask(pool.open(path));
    ASSERT_GT(openDescriptors(path), 0);

    auto first = pool.close(); // runs on while the second is awaited
    runTask(pool.close());
    // Open connections would keep their file locks, and a new connection
    // (an integrity check, a restart) would find the file busy.
    EXPECT_EQ(openDescriptors(path), 0);
    runTask(std::move(first));
}

} // namespace
} // namespace tarlo
