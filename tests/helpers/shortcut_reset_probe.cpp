// Resets the desktop shortcuts once, as the shortcuts page does, with the
// developer console on, so a test can read the line the reset prints.

#include "features/server/data/secure_credential_store.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/desktop_shortcut_capture.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    qputenv("TARLO_DEV_LOG", "1");
    QCoreApplication app(argc, argv);
    tarlo::SecureCredentialStore secure{std::make_unique<tarlo::InMemoryCredentialBackend>()};
    tarlo::ShortcutBindingsStorage storage{secure};
    tarlo::DesktopShortcutBindingsNotifier bindings{storage};
    // The page's reset, as its button calls it.
    tarlo::DesktopShortcutCapture capture{bindings};
    capture.resetToDefaults();
    return 0;
}
