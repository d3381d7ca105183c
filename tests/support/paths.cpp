#include "support/paths.h"

#include <QDir>

namespace tarlo::test {

QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("TARLO_SOURCE_DIR");
    return fromEnv.isEmpty() ? QDir::currentPath() : fromEnv;
}

QString binaryDir()
{
    const QString fromEnv = qEnvironmentVariable("TARLO_BINARY_DIR");
    return fromEnv.isEmpty() ? QDir::currentPath() : fromEnv;
}

QString fixturePath(const QString& relative)
{
    return sourceDir() + QStringLiteral("/tests/fixtures/") + relative;
}

} // namespace tarlo::test
