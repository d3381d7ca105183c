#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QKeyEvent;

namespace tarlo {

// The window's key handlers: each one sees every key event (downs, repeats
// and ups), the shortcut handlers first, the others in the order they were
// added, and an event counts as handled when any of them says so. The
// shell's global keys and every type-to-filter screen are such handlers.
class KeyboardDispatcher : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(const QKeyEvent&)>;

    enum class Role {
        general,
        // Typed text (type to filter).
        typedInput,
        // Shortcuts: asked before every other handler. They step aside
        // themselves while a typed filter owns the keys.
        shortcuts,
    };

    // What the handlers may ask of the window around them.
    struct Context {
        // Keyboard focus is in an editable text or below one.
        std::function<bool()> focusInTextInput;
        // The desktop quick search is open over everything.
        std::function<bool()> quickSearchOpen;
        // A modal dialog, sheet or menu lies over the pages: what is typed
        // is its, never a page's behind it.
        std::function<bool()> modalPopupOpen;
    };

    using QObject::QObject;

    // An id for removeHandler.
    int addHandler(Handler handler, Role role = Role::general);
    // Unknown or removed ids do nothing.
    void removeHandler(int id);
    bool contains(int id) const;
    bool isEmpty() const { return handlers_.empty(); }

    // Offers the event to every handler; a handler may add or remove
    // handlers meanwhile: only those present when the event came are asked.
    bool dispatch(const QKeyEvent& event);

    void setContext(Context context) { context_ = std::move(context); }
    bool focusInTextInput() const { return context_.focusInTextInput && context_.focusInTextInput(); }
    bool quickSearchOpen() const { return context_.quickSearchOpen && context_.quickSearchOpen(); }
    bool modalPopupOpen() const { return context_.modalPopupOpen && context_.modalPopupOpen(); }

private:
    struct Entry {
        int id;
        Handler handler;
        Role role;
    };
    std::vector<Entry> handlers_;
    Context context_;
    int nextId_ = 1;
};

} // namespace tarlo
