#include "features/settings/domain/update_exceptions.h"

#include "common/app_localizations.h"

namespace tarlo {

UpdateIntegrityException::UpdateIntegrityException()
    : UpdateException(appLocalizationsEn().updateIntegrityError().toStdString())
{
}

} // namespace tarlo
