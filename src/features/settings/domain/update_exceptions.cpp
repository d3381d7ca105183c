/*
 * Builds the updater's exceptions, handing their text to the runtime_error base as UTF-8, which
 * toString() decodes again.
 */
#include "features/settings/domain/update_exceptions.h"

#include "common/app_localizations.h"

namespace tarlo {

// Takes the English text whatever the interface language is.
UpdateIntegrityException::UpdateIntegrityException()
    : UpdateException(appLocalizationsEn().updateIntegrityError().toStdString())
{
}

UpdateElevationUnavailableException::UpdateElevationUnavailableException()
    : UpdateException("Elevated installation is not available")
{
}

UpdateCancelledException::UpdateCancelledException()
    : UpdateException("Update installation was cancelled")
{
}

// Program, arguments and code are kept apart from the message, so handlers need not parse it.
UpdateProcessException::UpdateProcessException(QString program, QStringList arguments, const QString& message,
                                               int errorCode)
    : UpdateException(message.toStdString())
    , program_(std::move(program))
    , arguments_(std::move(arguments))
    , errorCode_(errorCode)
{
}

} // namespace tarlo
