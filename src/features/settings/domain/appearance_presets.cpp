/*
 * Turns appearance snapshots and looks into JSON and back, and compares them in that form. One
 * member-list macro drives both directions, so each key's spelling and accepted range come from a
 * single place. Equality, hashing, matching and the removal of switch-owned keys all go through
 * AppearanceSnapshot::toJson, so a change there reaches every one of them. A bad value costs a
 * different amount depending on the reader: a snapshot loses one member, a list of looks loses one
 * entry, and a list of accent seeds is dropped whole.
 */
#include "features/settings/domain/appearance_presets.h"

#include "utils/preset_failure.h"

#include <QHashFunctions>

namespace tarlo {

namespace {

bool isJsonInteger(const SettingsJson& value)
{
    return value.is_number_integer();
}

// Range check, bounds included, for an integer of either JSON storage kind. Floats are rejected
// even when whole, so 5.0 gives nothing, as do null and booleans. The maximum must not be
// negative, because the unsigned branch casts it to an unsigned type.
std::optional<qint64> jsonIntegerIn(const SettingsJson& value, qint64 minimum, qint64 maximum)
{
    if (!isJsonInteger(value)) {
        return std::nullopt;
    }
    // Unsigned values are compared before the cast to signed. Otherwise 18446744073709551615 would
    // turn into -1 and pass a range of -5 to 5.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(maximum)) {
            return std::nullopt;
        }
        const auto signedNumber = static_cast<qint64>(number);
        return signedNumber >= minimum ? std::optional<qint64>(signedNumber) : std::nullopt;
    }
    const auto number = value.get<std::int64_t>();
    if (number < minimum || number > maximum) {
        return std::nullopt;
    }
    return number;
}

template <typename... Accepted>
std::optional<QString> acceptedText(const SettingsJson& value, Accepted... accepted)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string text = value.get<std::string>();
    // The match is exact and case-sensitive: "dark" passes where "Dark" is refused.
    const bool ok = ((text == accepted) || ...);
    return ok ? std::optional<QString>(QString::fromStdString(text)) : std::nullopt;
}

} // namespace

bool AppearanceSnapshot::clearedMark(std::string_view key) const
{
    // Only the seed and the grid density can be cleared by a look.
    return (key == "colorSchemeSeed" && colorSchemeSeedCleared)
        || (key == "albumGridDensity" && albumGridDensityCleared);
}

SettingsJson AppearanceSnapshot::toJson() const
{
    SettingsJson object = SettingsJson::object();
#define TARLO_SNAPSHOT_TEXT(name, ...)                                                                      \
    if (name) {                                                                                              \
        object[#name] = name->toStdString();                                                                 \
    }
#define TARLO_SNAPSHOT_BOOL(name)                                                                           \
    if (name) {                                                                                              \
        object[#name] = *name;                                                                               \
    }
// A present value wins over the cleared mark. Null is written for a cleared member without a
// value, which keeps "empties this setting" distinct from "does not touch it", where the key is
// left out.
#define TARLO_SNAPSHOT_INT(name, min, max)                                                                  \
    if (name) {                                                                                              \
        object[#name] = *name;                                                                               \
    } else if (clearedMark(#name)) {                                                                         \
        object[#name] = nullptr;                                                                             \
    }
    TARLO_APPEARANCE_SNAPSHOT_MEMBERS(TARLO_SNAPSHOT_TEXT, TARLO_SNAPSHOT_BOOL, TARLO_SNAPSHOT_INT)
#undef TARLO_SNAPSHOT_TEXT
#undef TARLO_SNAPSHOT_BOOL
#undef TARLO_SNAPSHOT_INT
    return object;
}

AppearanceSnapshot AppearanceSnapshot::fromJson(const SettingsJson& object)
{
    AppearanceSnapshot snapshot;
    if (!object.is_object()) {
        return snapshot;
    }
#define TARLO_SNAPSHOT_TEXT(name, ...)                                                                      \
    if (const auto it = object.find(#name); it != object.end()) {                                           \
        snapshot.name = acceptedText(*it, __VA_ARGS__);                                                      \
    }
#define TARLO_SNAPSHOT_BOOL(name)                                                                           \
    if (const auto it = object.find(#name); it != object.end() && it->is_boolean()) {                       \
        snapshot.name = it->get<bool>();                                                                     \
    }
// Null is not an integer, so it leaves the member empty here; the checks after the expansion turn
// it into a cleared mark for the two members that have one.
#define TARLO_SNAPSHOT_INT(name, min, max)                                                                  \
    if (const auto it = object.find(#name); it != object.end()) {                                           \
        snapshot.name = jsonIntegerIn(*it, min, max);                                                        \
    }
    TARLO_APPEARANCE_SNAPSHOT_MEMBERS(TARLO_SNAPSHOT_TEXT, TARLO_SNAPSHOT_BOOL, TARLO_SNAPSHOT_INT)
#undef TARLO_SNAPSHOT_TEXT
#undef TARLO_SNAPSHOT_BOOL
#undef TARLO_SNAPSHOT_INT
    if (const auto it = object.find("colorSchemeSeed"); it != object.end() && it->is_null()) {
        // An explicit null sets the mark. A missing key or an out-of-range number does not, so a
        // bad seed is dropped rather than read as a request to clear it.
        snapshot.colorSchemeSeedCleared = true;
    }
    if (const auto it = object.find("albumGridDensity"); it != object.end() && it->is_null()) {
        snapshot.albumGridDensityCleared = true;
    }
    return snapshot;
}

// Hashes the same JSON that operator== compares, so equal snapshots get equal hashes. Both must
// keep using toJson for that to hold.
std::size_t AppearanceSnapshot::hash() const
{
    return qHash(QString::fromStdString(toJson().dump()));
}

const QSet<QString>& autoSwitchOwnedKeys()
{
    static const QSet<QString> keys = {QStringLiteral("themeMode"), QStringLiteral("oledForAuto"),
                                       QStringLiteral("nightScheduleEnabled"),
                                       QStringLiteral("nightScheduleStartMinutes"),
                                       QStringLiteral("nightScheduleEndMinutes")};
    return keys;
}

AppearanceSnapshot autoLookSnapshot(const AppearanceSnapshot& snapshot)
{
    // Going through JSON lets the owned keys be removed by name, and cleared marks survive the
    // trip as nulls. Members are range-checked again on the way back.
    SettingsJson json = snapshot.toJson();
    for (const auto& key : autoSwitchOwnedKeys()) {
        json.erase(key.toStdString());
    }
    return AppearanceSnapshot::fromJson(json);
}

SettingsJson AppearanceLook::toJson() const
{
    SettingsJson object = SettingsJson::object();
    object["id"] = id.toStdString();
    object["name"] = name.toStdString();
    object["version"] = version;
    object["snapshot"] = snapshot.toJson();
    return object;
}

std::optional<AppearanceLook> AppearanceLook::fromJson(const SettingsJson& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto id = value.find("id");
    const auto name = value.find("name");
    const auto version = value.find("version");
    const auto snapshot = value.find("snapshot");
    // A blank id is refused, but an accepted one is stored untrimmed, so "a" and " a " count as
    // different ids. The name, in contrast, is kept in its trimmed form.
    if (id == value.end() || !id->is_string() || qStringOf(*id).trimmed().isEmpty()) {
        return std::nullopt;
    }
    if (name == value.end() || !name->is_string()) {
        return std::nullopt;
    }
    if (version == value.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1) {
        return std::nullopt;
    }
    if (snapshot == value.end() || !snapshot->is_object()) {
        return std::nullopt;
    }
    const QString trimmedName = qStringOf(*name).trimmed();
    // A result from validatePresetName means failure, so a name it objects to rejects the whole
    // look. The empty second argument leaves clashes between looks to decodeUniqueLooks.
    if (validatePresetName(trimmedName, {}, kReservedAppearanceLookNames)) {
        return std::nullopt;
    }
    return AppearanceLook{qStringOf(*id), trimmedName, 1, AppearanceSnapshot::fromJson(*snapshot)};
}

QList<AppearanceLook> decodeUniqueLooks(const QString& text)
{
    QList<AppearanceLook> looks;
    const auto parsed = parseSettingsJson(text);
    if (!parsed || !parsed->is_array()) {
        return looks;
    }
    QSet<QString> ids;
    QSet<QString> names;
    for (const auto& element : *parsed) {
        auto look = AppearanceLook::fromJson(element);
        // A skipped entry reserves neither its id nor its name. With A/"Dusk", B/"dusk", B/"Dawn",
        // the second falls to the name clash and the third is kept, since B was not recorded.
        if (!look || ids.contains(look->id) || names.contains(look->name.toLower())) {
            continue;
        }
        // Both keys must be recorded before the look is moved into the list, because the move may
        // empty its strings.
        ids.insert(look->id);
        names.insert(look->name.toLower());
        looks.append(std::move(*look));
    }
    return looks;
}

QString encodeAppearanceLooks(const QList<AppearanceLook>& looks)
{
    SettingsJson list = SettingsJson::array();
    for (const auto& look : looks) {
        list.push_back(look.toJson());
    }
    return settingsJsonText(list);
}

bool appearanceLookMatches(const AppearanceLook& look, const AppearanceSnapshot& current,
                           const QSet<QString>& ignoredKeys)
{
    const SettingsJson wanted = look.snapshot.toJson();
    const SettingsJson have = current.toJson();
    // The loop covers the look's own members, so extra settings in the current snapshot do not
    // prevent a match, and a look with an empty snapshot matches everything.
    for (const auto& [key, value] : wanted.items()) {
        if (ignoredKeys.contains(QString::fromStdString(key))) {
            continue;
        }
        const auto it = have.find(key);
        // A member absent from the current snapshot counts as null. A look that clears the seed
        // therefore matches when no seed is set, and fails when the seed is 255.
        const SettingsJson& currentValue = it == have.end() ? SettingsJson(nullptr) : *it;
        if (currentValue != value) {
            return false;
        }
    }
    return true;
}

QList<qint64> decodeAccentSeeds(const std::optional<QString>& text)
{
    QList<qint64> seeds;
    if (!text) {
        return seeds;
    }
    const auto parsed = parseSettingsJson(*text);
    if (!parsed || !parsed->is_array()) {
        return seeds;
    }
    for (const auto& element : *parsed) {
        const auto seed = jsonIntegerIn(element, 0, 4294967295LL);
        if (!seed) {
            // Seeds gathered so far are discarded as well: [255, -1] gives an empty list, not
            // [255]. Duplicates are kept.
            return {};
        }
        seeds.append(*seed);
    }
    return seeds;
}

} // namespace tarlo
