#include "support/paths.h"

#include <QDir>

namespace tarlo::test {

// The environment wins, so a test binary can be pointed at another tree.
QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("TARLO_SOURCE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(TARLO_TEST_SOURCE_DIR) : fromEnv;
}

QString binaryDir()
{
    const QString fromEnv = qEnvironmentVariable("TARLO_BINARY_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(TARLO_TEST_BINARY_DIR) : fromEnv;
}

QString fixturePath(const QString& relative)
{
    return sourceDir() + QStringLiteral("/tests/fixtures/") + relative;
}

} // namespace tarlo::test
