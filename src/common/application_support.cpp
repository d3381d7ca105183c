#include "common/application_support.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace tarlo {

void configureApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("tarlo"));
}

QString applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace tarlo
