/*
 * Turns key presses into desktop commands and keeps the user's bindings in step with secure
 * storage. A Qt key becomes a logical id through one table, and matchDesktopCommand tries the
 * fixed keys before the bindings map. The notifier starts from the defaults, then
 * hydrateStoredBindings lays the stored text under edits already made. Later edits go through
 * setBinding or resetToDefaults, which publish the new map at once and queue a write. The
 * coroutines can outlive the notifier, so they hold a QPointer and test it again after waiting.
 */
#include "routing/desktop_shortcut_bindings.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "features/server/data/secure_credential_store.h"

#include <QKeyEvent>
#include <QMetaEnum>

namespace tarlo {

// The enumerator's own spelling, read from Qt's meta-object data, so goHome gives "goHome". These
// names are the member names in the stored JSON: renaming an enumerator makes parseStoredBindings
// miss the old entry and keep the default for it. A value that is no enumerator gives a null
// string.
QString desktopCommandName(DesktopCommandAction action)
{
    return QString::fromLatin1(QMetaEnum::fromType<DesktopCommandAction>().valueToKey(static_cast<int>(action)));
}

const QList<DesktopCommandAction>& bindableDesktopCommands()
{
    using A = DesktopCommandAction;
    // The order matters where two commands hold the same combination, since matchDesktopCommand
    // returns the first hit. toggleNowPlaying, playPause, nextTrack and previousTrack are absent
    // because they answer to fixed keys; a command left out here is neither matched against the
    // bindings, stored, nor listed for recording.
    static const QList<A> order = {A::openQuickSearch, A::focusSearch,     A::toggleQueue,    A::goHome,
                                   A::goLibrary,       A::goSearch,        A::goSettings,     A::navigateBack,
                                   A::navigateForward, A::refreshLibrary,  A::forceRescanLibrary, A::speedUp,
                                   A::speedDown,       A::speedReset};
    return order;
}

// True for the three playback commands that bare Space and the bare arrows reach, and for the two
// history commands, whose defaults are Alt with an arrow.
bool isFocusSensitiveCommand(DesktopCommandAction action)
{
    using A = DesktopCommandAction;
    return action == A::playPause || action == A::nextTrack || action == A::previousTrack
        || action == A::navigateBack || action == A::navigateForward;
}

bool isRefusedInMiniPlayer(DesktopCommandAction action)
{
    using A = DesktopCommandAction;
    switch (action) {
    case A::focusSearch:
    case A::openQuickSearch:
    case A::toggleQueue:
    case A::goHome:
    case A::goLibrary:
    case A::goSearch:
    case A::goSettings:
    case A::navigateBack:
    case A::navigateForward:
        return true;
    // Playback, speed, refresh and rescan commands land here, and so does an enumerator added
    // later, which is let through until it is listed above.
    default:
        return false;
    }
}

namespace logical_keys {

namespace {

struct KeyRow {
    int qtKey;
    qint64 id;
    QString label;
};

// Row order is part of the contract: lookups walk the rows from the top and stop at the first hit.
// Where one Qt key or one id has two rows, the earlier row decides the answer.
QList<KeyRow> buildTable()
{
    QList<KeyRow> rows;
    for (int letter = 0; letter < 26; ++letter) {
        // Qt's letter keys and the lower-case code points both run without gaps, so one offset
        // serves both: letter 2 gives Key_C, 0x63 and "c".
        rows.append({Qt::Key_A + letter, 0x61 + letter, QString(QChar(u'a' + letter))});
    }
    for (int digit = 0; digit < 10; ++digit) {
        rows.append({Qt::Key_0 + digit, 0x30 + digit, QString(QChar(u'0' + digit))});
    }
    const std::pair<int, char16_t> punctuation[] = {
        {Qt::Key_Space, u' '},        {Qt::Key_Comma, u','},      {Qt::Key_Minus, u'-'},
        {Qt::Key_Period, u'.'},       {Qt::Key_Slash, u'/'},      {Qt::Key_Semicolon, u';'},
        {Qt::Key_Equal, u'='},        {Qt::Key_BracketLeft, u'['}, {Qt::Key_Backslash, u'\\'},
        {Qt::Key_BracketRight, u']'}, {Qt::Key_Apostrophe, u'\''}, {Qt::Key_QuoteLeft, u'`'},
    };
    for (const auto& [key, character] : punctuation) {
        rows.append({key, qint64(character), QString(QChar(character))});
    }
    // Return and the keypad's Enter share one id, so a binding recorded with either fires for
    // both, and qtKeyForId gives Key_Return. The modifiers are the reverse case: one Qt key has a
    // left and a right id, so idForQtKey always gives the left one, while a stored right id still
    // counts as known.
    const KeyRow named[] = {
        {Qt::Key_Backspace, 0x100000008LL, QStringLiteral("Backspace")},
        {Qt::Key_Tab, 0x100000009LL, QStringLiteral("Tab")},
        {Qt::Key_Return, 0x10000000dLL, QStringLiteral("Enter")},
        {Qt::Key_Enter, 0x10000000dLL, QStringLiteral("Enter")},
        {Qt::Key_Escape, 0x10000001bLL, QStringLiteral("Escape")},
        {Qt::Key_Delete, 0x10000007fLL, QStringLiteral("Delete")},
        {Qt::Key_Down, 0x100000301LL, QStringLiteral("Arrow Down")},
        {Qt::Key_Left, 0x100000302LL, QStringLiteral("Arrow Left")},
        {Qt::Key_Right, 0x100000303LL, QStringLiteral("Arrow Right")},
        {Qt::Key_Up, 0x100000304LL, QStringLiteral("Arrow Up")},
        {Qt::Key_End, 0x100000305LL, QStringLiteral("End")},
        {Qt::Key_Home, 0x100000306LL, QStringLiteral("Home")},
        {Qt::Key_PageDown, 0x100000307LL, QStringLiteral("Page Down")},
        {Qt::Key_PageUp, 0x100000308LL, QStringLiteral("Page Up")},
        {Qt::Key_Insert, 0x100000407LL, QStringLiteral("Insert")},
        {Qt::Key_Control, 0x200000100LL, QStringLiteral("Control Left")},
        {Qt::Key_Control, 0x200000101LL, QStringLiteral("Control Right")},
        {Qt::Key_Shift, 0x200000102LL, QStringLiteral("Shift Left")},
        {Qt::Key_Shift, 0x200000103LL, QStringLiteral("Shift Right")},
        {Qt::Key_Alt, 0x200000104LL, QStringLiteral("Alt Left")},
        {Qt::Key_Alt, 0x200000105LL, QStringLiteral("Alt Right")},
        {Qt::Key_Meta, 0x200000106LL, QStringLiteral("Meta Left")},
        {Qt::Key_Meta, 0x200000107LL, QStringLiteral("Meta Right")},
    };
    for (const KeyRow& row : named) {
        rows.append(row);
    }
    for (int f = 0; f < 12; ++f) {
        // F1 to F12 take consecutive ids, so f = 4 gives Key_F5, 0x100000805 and "F5".
        rows.append({Qt::Key_F1 + f, 0x100000801LL + f, QStringLiteral("F%1").arg(f + 1)});
    }
    return rows;
}

const QList<KeyRow>& table()
{
    // Built on first use and then shared; the rows do not change afterwards.
    static const QList<KeyRow> rows = buildTable();
    return rows;
}

} // namespace

// Tries the table first, then the shifted symbols, then Backtab. Ctrl+Shift+Period arrives as
// Key_Greater and gives 0x2e, the same id as Period alone, so the Shift state has to be carried by
// the binding's own flag.
std::optional<qint64> idForQtKey(int qtKey)
{
    for (const KeyRow& row : table()) {
        if (row.qtKey == qtKey) {
            return row.id;
        }
    }
    // With Shift held Qt names the shifted symbol (Shift+Period arrives as
    // Key_Greater); the id is the unshifted key's, on the US layout.
    static const std::pair<int, char16_t> shifted[] = {
        {Qt::Key_Exclam, u'1'},     {Qt::Key_At, u'2'},         {Qt::Key_NumberSign, u'3'},
        {Qt::Key_Dollar, u'4'},     {Qt::Key_Percent, u'5'},    {Qt::Key_AsciiCircum, u'6'},
        {Qt::Key_Ampersand, u'7'},  {Qt::Key_Asterisk, u'8'},   {Qt::Key_ParenLeft, u'9'},
        {Qt::Key_ParenRight, u'0'}, {Qt::Key_Underscore, u'-'}, {Qt::Key_Plus, u'='},
        {Qt::Key_BraceLeft, u'['},  {Qt::Key_BraceRight, u']'}, {Qt::Key_Bar, u'\\'},
        {Qt::Key_Colon, u';'},      {Qt::Key_QuoteDbl, u'\''}, {Qt::Key_Less, u','},
        {Qt::Key_Greater, u'.'},    {Qt::Key_Question, u'/'},   {Qt::Key_AsciiTilde, u'`'},
    };
    for (const auto& [key, character] : shifted) {
        if (key == qtKey) {
            return qint64(character);
        }
    }
    // Qt reports Shift+Tab as Key_Backtab, a key of its own; mapping it to Tab lets Shift+Tab
    // match a Tab binding with the shift flag set.
    if (qtKey == Qt::Key_Backtab) {
        return idForQtKey(Qt::Key_Tab);
    }
    return std::nullopt;
}

std::optional<int> qtKeyForId(qint64 id)
{
    for (const KeyRow& row : table()) {
        if (row.id == id) {
            return row.qtKey;
        }
    }
    return std::nullopt;
}

// Guards stored documents: fromJson turns down an id without a row, so a binding read from JSON
// can be traced back to a Qt key.
bool isKnownId(qint64 id)
{
    return qtKeyForId(id).has_value();
}

std::optional<QString> displayLabel(qint64 id)
{
    for (const KeyRow& row : table()) {
        if (row.id == id) {
            return row.label.trimmed().toUpper();
        }
    }
    return std::nullopt;
}

} // namespace logical_keys

std::optional<DesktopShortcutBinding> DesktopShortcutBinding::fromJson(const OrderedJson& value)
{
    if (!value.is_object() || !value.contains("keyId") || !value["keyId"].is_number_integer()) {
        return std::nullopt;
    }
    const qint64 id = value["keyId"].get<qint64>();
    if (!logical_keys::isKnownId(id)) {
        return std::nullopt;
    }
    // A flag that is missing or not a boolean takes its fallback instead of spoiling the binding.
    // The primary modifier falls back to true, unlike the struct's own default of false: {"keyId":
    // 102} reads as Ctrl+F, 102 being 0x66.
    auto flag = [&](const char* name, bool fallback) {
        return value.contains(name) && value[name].is_boolean() ? value[name].get<bool>() : fallback;
    };
    return DesktopShortcutBinding{id, flag("primaryModifier", true), flag("alt", false), flag("shift", false)};
}

OrderedJson DesktopShortcutBinding::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["keyId"] = keyId;
    json["primaryModifier"] = primaryModifier;
    json["alt"] = alt;
    json["shift"] = shift;
    return json;
}

// The modifiers come in a fixed order, primary, Alt, Shift, then the key, so equal bindings read
// the same however they were pressed.
QString DesktopShortcutBinding::label(bool apple) const
{
    QStringList parts;
    if (primaryModifier) {
        parts.append(apple ? QStringLiteral("Cmd") : QStringLiteral("Ctrl"));
    }
    if (alt) {
        parts.append(apple ? QStringLiteral("Option") : QStringLiteral("Alt"));
    }
    if (shift) {
        parts.append(QStringLiteral("Shift"));
    }
    QString key;
    if (keyId >= 0x31 && keyId <= 0x39) {
        key = QString(QChar(char16_t(keyId)));
    } else if (const auto text = logical_keys::displayLabel(keyId); text && !text->isEmpty()) {
        key = *text;
    } else {
        // The id in hexadecimal, for an id that yields no label text, so the result does not end
        // in a bare plus sign.
        key = QString::number(keyId, 16);
    }
    parts.append(key);
    return parts.join(QLatin1Char('+'));
}

const DesktopShortcutBindings& defaultDesktopShortcutBindings()
{
    using A = DesktopCommandAction;
    // Built once by the lambda and then shared by reference; callers that want to edit take a
    // copy. It holds an entry for each bindable command, which the size test in
    // desktopShortcutBindingsEqual relies on.
    static const DesktopShortcutBindings defaults = [] {
        auto ctrl = [](qint64 key, bool shift = false) { return DesktopShortcutBinding{key, true, false, shift}; };
        auto alt = [](qint64 key) { return DesktopShortcutBinding{key, false, true, false}; };
        DesktopShortcutBindings map;
        map[A::openQuickSearch] = ctrl(0x66);
        map[A::focusSearch] = ctrl(0x6b);
        map[A::toggleQueue] = ctrl(0x6a);
        map[A::goHome] = ctrl(0x31);
        map[A::goLibrary] = ctrl(0x32);
        map[A::goSearch] = ctrl(0x33);
        map[A::goSettings] = ctrl(0x34);
        map[A::navigateBack] = alt(logical_keys::kArrowLeft);
        map[A::navigateForward] = alt(logical_keys::kArrowRight);
        map[A::refreshLibrary] = ctrl(0x72);
        // The same key as refreshLibrary, told apart by Shift alone. That works because
        // bindingMatches compares Shift exactly.
        map[A::forceRescanLibrary] = ctrl(0x72, true);
        map[A::speedUp] = ctrl(logical_keys::kPeriod);
        map[A::speedDown] = ctrl(logical_keys::kComma);
        map[A::speedReset] = ctrl(0x30);
        return map;
    }();
    return defaults;
}

bool desktopShortcutBindingsEqual(const DesktopShortcutBindings& a, const DesktopShortcutBindings& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        // The contains() test is needed because value() gives none for a missing key, which would
        // otherwise look the same as a command that is present but unbound.
        if (!b.contains(it.key()) || b.value(it.key()) != it.value()) {
            return false;
        }
    }
    return true;
}

// Writes each bindable command, with null for an unbound one, so a cleared shortcut is not taken
// for one that was never stored. None for the defaults makes ShortcutBindingsStorage::write()
// remove the entry, and such a user follows the defaults if they change. After one edit the whole
// map is stored and its values win from then on.
std::optional<QString> encodeDesktopShortcutBindings(const DesktopShortcutBindings& bindings)
{
    if (desktopShortcutBindingsEqual(bindings, defaultDesktopShortcutBindings())) {
        return std::nullopt;
    }
    OrderedJson json = OrderedJson::object();
    for (DesktopCommandAction action : bindableDesktopCommands()) {
        const auto binding = bindings.value(action);
        json[desktopCommandName(action).toStdString()] = binding ? binding->toJson() : OrderedJson(nullptr);
    }
    return dumpOrderedJson(json);
}

DesktopShortcutBindings parseStoredBindings(const std::optional<QString>& text)
{
    DesktopShortcutBindings bindings = defaultDesktopShortcutBindings();
    if (!text || text->trimmed().isEmpty()) {
        return bindings;
    }
    const std::optional<OrderedJson> json = tryParseOrderedJson(*text);
    if (!json || !json->is_object()) {
        return bindings;
    }
    // Each command is read on its own, so one bad member does not cost the others. A missing name
    // keeps the default, null unbinds, and a malformed binding keeps the default. For example
    // {"goHome": null, "goLibrary": {"keyId": 5}} unbinds goHome and leaves goLibrary on Ctrl+2,
    // since no row has id 5.
    for (DesktopCommandAction action : bindableDesktopCommands()) {
        const std::string name = desktopCommandName(action).toStdString();
        if (!json->contains(name)) {
            continue;
        }
        const OrderedJson& member = (*json)[name];
        if (member.is_null()) {
            bindings[action] = std::nullopt;
        } else if (const auto binding = DesktopShortcutBinding::fromJson(member)) {
            bindings[action] = binding;
        }
    }
    return bindings;
}

std::optional<KeyPress> KeyPress::fromEvent(const QKeyEvent& event, Qt::KeyboardModifiers held)
{
    const auto id = logical_keys::idForQtKey(event.key());
    if (!id) {
        return std::nullopt;
    }
    return KeyPress{*id,
                    held.testFlag(Qt::ControlModifier),
                    held.testFlag(Qt::AltModifier),
                    held.testFlag(Qt::ShiftModifier),
                    held.testFlag(Qt::MetaModifier),
                    event.isAutoRepeat()};
}

// The listed modifiers must agree exactly, not merely be included: Ctrl+Shift+R does not fire a
// Ctrl+R binding.
bool bindingMatches(const DesktopShortcutBinding& binding, const KeyPress& press)
{
    return press.keyId == binding.keyId && press.control == binding.primaryModifier && press.alt == binding.alt
        && press.shift == binding.shift;
}

std::optional<DesktopCommandAction> matchDesktopCommand(const KeyPress& press, bool escapeDismisses,
                                                        bool keyboardShortcuts, const DesktopShortcutBindings& bindings)
{
    using A = DesktopCommandAction;
    // Stands before the keyboardShortcuts test, so Escape can still dismiss when shortcuts are
    // switched off. With a modifier held, or without escapeDismisses, it goes on to the rules
    // below.
    if (escapeDismisses && press.keyId == logical_keys::kEscape && press.bare()) {
        return A::toggleNowPlaying;
    }
    if (!keyboardShortcuts) {
        return std::nullopt;
    }
    // Only unmodified presses are taken here. Alt+Left is not bare, so it passes on to the
    // bindings, where it is navigateBack by default.
    if (press.bare()) {
        if (press.keyId == logical_keys::kSpace) {
            return A::playPause;
        }
        if (press.keyId == logical_keys::kArrowRight) {
            return A::nextTrack;
        }
        if (press.keyId == logical_keys::kArrowLeft) {
            return A::previousTrack;
        }
    }
    if (press.alt && !press.control && !press.meta && !press.shift) {
        if (press.keyId == logical_keys::kPeriod) {
            return A::nextTrack;
        }
        if (press.keyId == logical_keys::kComma) {
            return A::previousTrack;
        }
    }
    // Unbound commands are skipped. The first match wins, which matters for a stored document that
    // gives one combination to two commands; setBinding itself does not leave such a pair.
    for (DesktopCommandAction action : bindableDesktopCommands()) {
        const auto binding = bindings.value(action);
        if (binding && bindingMatches(*binding, press)) {
            return action;
        }
    }
    return std::nullopt;
}

ShortcutBindingsStorage::ShortcutBindingsStorage(SecureCredentialStore& storage)
    : storage_(storage)
{
}

QCoro::Task<std::optional<QString>> ShortcutBindingsStorage::read()
{
    const ReadResult result = co_await readChecked();
    co_return result.text;
}

QCoro::Task<ShortcutBindingsStorage::ReadResult> ShortcutBindingsStorage::readChecked()
{
    try {
        const std::optional<QString> stored = co_await storage_.read(kShortcutBindingsStorageKey);
        // An entry that is absent without an error also yields the session text. This covers a run
        // in which an earlier write failed, so the storage is readable but does not hold the
        // latest edits.
        co_return ReadResult{stored ? stored : sessionFallback_, false};
    } catch (const std::exception& error) {
        // Logged once per object; later failures still return failed = true to the caller.
        if (!readFailureReported_) {
            readFailureReported_ = true;
            AppLogger::warning(QStringLiteral("Desktop shortcut read failed; using session fallback: ")
                               + QString::fromUtf8(error.what()));
        }
    }
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    const ReadResult fallback{sessionFallback_, true};
    co_return fallback;
}

// Has its own flag, apart from the read failure's, so one kind of failure does not silence the
// other. Logs only the first time.
void ShortcutBindingsStorage::reportWriteFailure(const QString& reason)
{
    if (!writeFailureReported_) {
        writeFailureReported_ = true;
        AppLogger::warning(QStringLiteral("Desktop shortcut write failed; using session fallback: ") + reason);
    }
}

// Takes the text by value because it must survive in the coroutine's frame across the waits. None
// or blank text removes the entry. A std::exception from the storage is reported here and goes no
// further, so the caller sees an ordinary end either way.
QCoro::Task<void> ShortcutBindingsStorage::write(std::optional<QString> text)
{
    // Set before the first wait, so a read that happens during the write, or after it has failed,
    // already finds the new text.
    sessionFallback_ = text;
    try {
        if (!text || text->trimmed().isEmpty()) {
            co_await storage_.remove(kShortcutBindingsStorageKey);
        } else {
            co_await storage_.write(kShortcutBindingsStorageKey, *text);
        }
    } catch (const std::exception& error) {
        reportWriteFailure(QString::fromUtf8(error.what()));
    }
}

// Holds the defaults from the start, so bindings() can be used for matching before the stored text
// has been read. The storage is kept by reference and must outlive this object.
DesktopShortcutBindingsNotifier::DesktopShortcutBindingsNotifier(ShortcutBindingsStorage& storage, QObject* parent)
    : QObject(parent)
    , storage_(storage)
    , bindings_(defaultDesktopShortcutBindings())
{
}

void DesktopShortcutBindingsNotifier::ensureHydrationStarted()
{
    // hydrateStoredBindings() sets the same flag, so awaiting that directly also keeps a later
    // call here from starting a second read.
    if (hydrationStarted_) {
        return;
    }
    hydrationStarted_ = true;
    launchDetached(hydrateStoredBindings(), QStringLiteral("desktop shortcut hydration"));
}

// Assigns before emitting, so a slot that calls bindings() sees the new map. It emits even for an
// equal map; callers that care compare first.
void DesktopShortcutBindingsNotifier::publish(DesktopShortcutBindings bindings)
{
    bindings_ = std::move(bindings);
    emit bindingsChanged();
}

void DesktopShortcutBindingsNotifier::persist()
{
    // Before hydration the stored document is unknown, and a write would replace it with the
    // defaults plus the edits so far. Nothing is lost by returning: hydrateStoredBindings() calls
    // persist() again when something was touched.
    if (!hydrated_) {
        return;
    }
    const std::optional<QString> snapshot = encodeDesktopShortcutBindings(bindings_);
    // The session copy holds the newest text at once, whatever the storage does.
    storage_.keepForSession(snapshot);
    QPointer<DesktopShortcutBindingsNotifier> self(this);
    ShortcutBindingsStorage* storage = &storage_;
    // The lambda is not a coroutine itself. It passes copies to the static writeInTurn, whose
    // parameters live in its own frame, so the running task does not depend on the lambda or on a
    // raw this pointer.
    auto job = [self, storage] { return writeInTurn(self, storage); };
    launchDetached(writes_.run(job), QStringLiteral("desktop shortcut write"));
}

QCoro::Task<void> DesktopShortcutBindingsNotifier::writeInTurn(QPointer<DesktopShortcutBindingsNotifier> self,
                                                               ShortcutBindingsStorage* storage)
{
    if (!self) {
        // The storage may have gone with it; the session copy already holds the text.
        co_return;
    }
    // The first read failed, so the document is read again before it can be overwritten. Say it
    // holds toggleQueue on Ctrl+L and the user has meanwhile put goHome on Ctrl+H: writing
    // straight away would lose Ctrl+L, while the merge keeps both.
    if (self->storedUnread_) {
        const ShortcutBindingsStorage::ReadResult again = co_await storage->readChecked();
        // The notifier may have been destroyed during the wait, so the pointer is tested again
        // before each further use.
        if (!self) {
            co_return;
        }
        if (again.failed) {
            // Still unknown: writing now could wipe what is stored. The session copy keeps the edits.
            storage->keepForSession(encodeDesktopShortcutBindings(self->bindings_));
            storage->reportWriteFailure(QStringLiteral("the stored bindings could not be read"));
            co_return;
        }
        self->storedUnread_ = false;
        DesktopShortcutBindings merged = self->mergeEdits(parseStoredBindings(again.text));
        // Must follow mergeEdits(), which reads this list to know which commands the user changed.
        self->touchedBeforeHydration_.clear();
        if (!desktopShortcutBindingsEqual(merged, self->bindings_)) {
            self->publish(std::move(merged));
        }
    }
    // The map as it is now: later edits already queued write the same or newer.
    co_await storage->write(encodeDesktopShortcutBindings(self->bindings_));
}

// Queues an empty job behind the writes already in the lane; when its turn comes, those before it
// have ended.
QCoro::Task<void> DesktopShortcutBindingsNotifier::writesSettled()
{
    auto job = []() -> QCoro::Task<void> { co_return; };
    co_await writes_.run(job);
}

// Lays the touched commands over the stored map, cleared ones included, then unbinds untouched
// commands that would share a combination with an edit. If the user set goHome to Ctrl+H and the
// document has toggleQueue on Ctrl+H, goHome keeps it and toggleQueue ends up unbound. Changes no
// member, so the caller publishes the result and clears the list.
DesktopShortcutBindings DesktopShortcutBindingsNotifier::mergeEdits(DesktopShortcutBindings stored) const
{
    QList<DesktopShortcutBinding> kept;
    for (DesktopCommandAction action : touchedBeforeHydration_) {
        stored[action] = bindings_.value(action);
        if (const auto binding = bindings_.value(action)) {
            kept.append(*binding);
        }
    }
    for (DesktopCommandAction action : bindableDesktopCommands()) {
        if (touchedBeforeHydration_.contains(action)) {
            continue;
        }
        if (const auto binding = stored.value(action); binding && kept.contains(*binding)) {
            stored[action] = std::nullopt;
        }
    }
    return stored;
}

QCoro::Task<void> DesktopShortcutBindingsNotifier::hydrateStoredBindings()
{
    // Taken before the wait, because the notifier may be gone when the read ends and no member may
    // be used then.
    QPointer<DesktopShortcutBindingsNotifier> self(this);
    hydrationStarted_ = true;
    const ShortcutBindingsStorage::ReadResult result = co_await storage_.readChecked();
    if (!self) {
        co_return;
    }
    const std::optional<QString>& text = result.text;
    // Set even when the read failed, so that edits can queue writes; storedUnread_ then makes the
    // first of them read again.
    hydrated_ = true;
    storedUnread_ = result.failed;
    DesktopShortcutBindings parsed = parseStoredBindings(text);
    AppLogger::debug(QStringLiteral("[ACP_INPUT] desktop shortcuts hydrated (persisted=%1)")
                         .arg(text && !text->isEmpty() ? QStringLiteral("true") : QStringLiteral("false")));
    // With no edits to protect, the stored map is taken as it is, and listeners hear of it only if
    // it differs from what they already have.
    if (touchedBeforeHydration_.isEmpty()) {
        if (!desktopShortcutBindingsEqual(parsed, bindings_)) {
            publish(parsed);
        }
        co_return;
    }
    DesktopShortcutBindings merged = mergeEdits(std::move(parsed));
    // After a failed read the list is kept, since writeInTurn() still needs it to merge once the
    // document can be read.
    if (!storedUnread_) {
        touchedBeforeHydration_.clear();
    }
    publish(std::move(merged));
    persist();
}

// Records a command, once, only while the stored document is unknown. After a successful read
// there is no merge to come and the list stays empty.
void DesktopShortcutBindingsNotifier::touch(DesktopCommandAction action)
{
    if ((!hydrated_ || storedUnread_) && !touchedBeforeHydration_.contains(action)) {
        touchedBeforeHydration_.append(action);
    }
}

void DesktopShortcutBindingsNotifier::setBinding(DesktopCommandAction action,
                                                 std::optional<DesktopShortcutBinding> binding)
{
    DesktopShortcutBindings next = bindings_;
    if (binding) {
        for (DesktopCommandAction other : bindableDesktopCommands()) {
            // One combination serves one command, so the newest owner takes it: binding goHome to
            // Ctrl+F unbinds openQuickSearch, which has it by default. The loser is touched too,
            // or a later merge would bring its stored binding back.
            if (other != action && next.value(other) == binding) {
                next[other] = std::nullopt;
                touch(other);
            }
        }
    }
    next[action] = binding;
    // Recorded before persist(), whose queued job may merge from this list.
    touch(action);
    publish(next);
    AppLogger::debug(QStringLiteral("[ACP_INPUT] desktop shortcuts updated: ") + desktopCommandName(action));
    persist();
}

void DesktopShortcutBindingsNotifier::resetToDefaults()
{
    if (!hydrated_ || storedUnread_) {
        // Counts each bindable command as edited, so a merge still to come keeps none of the
        // stored bindings. The defaults encode to none, and the write then removes the entry.
        touchedBeforeHydration_ = bindableDesktopCommands();
    }
    publish(defaultDesktopShortcutBindings());
    AppLogger::debug(QStringLiteral("[ACP_INPUT] desktop shortcuts reset to defaults"));
    persist();
}

} // namespace tarlo
