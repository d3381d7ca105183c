/*
 * Builds the exceptions for rejected settings values, handing the base class its message text and
 * keeping the details as members.
 */
#include "common/settings_exceptions.h"

namespace tarlo {

// The base is built before the members, so the text uses argumentName before it is moved. A value
// of 12 with limits 0 and 10 ends in "12 is not in the range 0..10".
SettingsRangeException::SettingsRangeException(QString argumentName, qint64 value, qint64 minimum, qint64 maximum)
    : SettingsException(QStringLiteral("Invalid value (%1): %2 is not in the range %3..%4")
                            .arg(argumentName)
                            .arg(value)
                            .arg(minimum)
                            .arg(maximum)
                            .toStdString())
    , argumentName_(std::move(argumentName))
    , value_(value)
{
}

SettingsArgumentException::SettingsArgumentException(QString argumentName, QString message, QString invalidValue)
    : SettingsException(message.toStdString())
    , argumentName_(std::move(argumentName))
    , message_(std::move(message))
    , invalidValue_(std::move(invalidValue))
{
}

} // namespace tarlo
