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
    std::vector<int> ids;
    std::vector<int> shortcuts;
    ids.reserve(handlers_.size());
    for (const Entry& entry : handlers_) {
        (entry.role == Role::shortcuts ? shortcuts : ids).push_back(entry.id);
    }
    bool handled = false;
    bool typed = false;
    const auto offer = [&](int id) {
        const auto found =
            std::find_if(handlers_.begin(), handlers_.end(), [id](const Entry& entry) { return entry.id == id; });
        if (found == handlers_.end()) {
            return; // removed by an earlier handler of this event
        }
        // A copy: the handler may remove itself while it runs.
        const Handler handler = found->handler;
        const Role role = found->role;
        const bool took = handler(event);
        handled = took || handled;
        typed = typed || (took && role == Role::typedInput);
    };
    for (int id : ids) {
        offer(id);
    }
    if (!typed) {
        for (int id : shortcuts) {
            offer(id);
        }
    }
    return handled;
}

} // namespace tarlo
