#include "common_widgets/keyboard_dispatcher.h"

#include <QKeyEvent>

#include <algorithm>

namespace tarlo {

int KeyboardDispatcher::addHandler(Handler handler, Role role)
{
    const int id = nextId_++;
    handlers_.push_back({id, std::move(handler), role});
    return id;
}

void KeyboardDispatcher::removeHandler(int id)
{
    std::erase_if(handlers_, [id](const Entry& entry) { return entry.id == id; });
}

bool KeyboardDispatcher::contains(int id) const
{
    return std::any_of(handlers_.begin(), handlers_.end(), [id](const Entry& entry) { return entry.id == id; });
}

bool KeyboardDispatcher::dispatch(const QKeyEvent& event)
{
    // The shortcuts first: they step aside by the typed filters' ownership
    // as it stood when the key came, before a filter claims it for this key.
    std::vector<int> ids;
    ids.reserve(handlers_.size());
    for (const Entry& entry : handlers_) {
        if (entry.role == Role::shortcuts) {
            ids.push_back(entry.id);
        }
    }
    for (const Entry& entry : handlers_) {
        if (entry.role != Role::shortcuts) {
            ids.push_back(entry.id);
        }
    }
    bool handled = false;
    const auto offer = [&](int id) {
        const auto found =
            std::find_if(handlers_.begin(), handlers_.end(), [id](const Entry& entry) { return entry.id == id; });
        if (found == handlers_.end()) {
            return; // removed by an earlier handler of this event
        }
        // A copy: the handler may remove itself while it runs.
        const Handler handler = found->handler;
        handled = handler(event) || handled;
    };
    for (int id : ids) {
        offer(id);
    }
    return handled;
}

} // namespace tarlo
