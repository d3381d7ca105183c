/*
 * Maps each hero tag to a weakly held object and turns flight events for a tag into signals that
 * name this object.
 */
#include "common_widgets/hero_chrome_registry.h"

namespace tarlo {

void HeroChromeRegistry::registerChrome(QObject* chrome, const QString& oldTag, const QString& tag)
{
    if (oldTag == tag) {
        return;
    }
    unregisterChrome(chrome, oldTag);
    if (!tag.isEmpty() && chrome) {
        handles_.insert(tag, chrome);
    }
}

void HeroChromeRegistry::unregisterChrome(QObject* chrome, const QString& tag)
{
    if (tag.isEmpty()) {
        return;
    }
    const auto found = handles_.find(tag);
    // If A and then B register under one tag, a late unregister of A finds B here and leaves it in
    // place.
    if (found != handles_.end() && found.value() == chrome) {
        handles_.erase(found);
    }
}

QObject* HeroChromeRegistry::chromeFor(const QString& tag) const
{
    // An unknown tag and a destroyed object both give null, and then the flight functions emit
    // nothing.
    return handles_.value(tag).data();
}

void HeroChromeRegistry::flightStarted(const QString& tag)
{
    if (QObject* chrome = chromeFor(tag)) {
        emit hideRequested(chrome);
    }
}

void HeroChromeRegistry::flightReturned(const QString& tag)
{
    if (QObject* chrome = chromeFor(tag)) {
        emit returnFadeRequested(chrome);
    }
}

} // namespace tarlo
