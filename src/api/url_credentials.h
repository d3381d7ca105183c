#pragma once

#include "common/credential_redaction.h"

#include <QUrl>

namespace tarlo {

// User-info removed and the credential parameters (credentialQueryKeys, any
// letter case) dropped; other parameters stay in order, repeats included.
QUrl stripUrlCredentials(const QUrl& url);

} // namespace tarlo
