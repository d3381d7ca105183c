#pragma once

#include <QString>

namespace tarlo::test {

// The source tree (for fixtures) and the build tree (for the built programs),
// as CTest passes them.
QString sourceDir();
QString binaryDir();
QString fixturePath(const QString& relative);

} // namespace tarlo::test
