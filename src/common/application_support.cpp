#include "common/application_support.h"

#include "common/app_constants.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace tarlo {

void configureApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("tarlo"));
    // What the package information reports: the build's own version.
    QCoreApplication::setApplicationVersion(AppConstants::releaseVersion());
}

void pinLocalTimeZone()
{
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", ":/etc/localtime");
    }
}

QString applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace tarlo
