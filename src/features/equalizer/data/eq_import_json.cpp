// The JSON profiles: the app's own preset files and EasyEffects presets.
#include "features/equalizer/data/eq_import_parser.h"

#include <QMap>

#include <cmath>

namespace tarlo {

namespace {

// An object counts as an equalizer once it holds an object under "left". readEasyEffects relies on
// this check, since it fetches "left" with at(), which throws when the key is missing.
bool isEqualizerObject(const OrderedJson& value)
{
    if (!value.is_object()) {
        return false;
    }
    const auto left = value.find("left");
    return left != value.end() && left->is_object();
}

// Takes the first member, in iteration order, named "equalizer" or starting with "equalizer#",
// such as "equalizer#0", that passes isEqualizerObject. A matching key whose value lacks "left" is
// passed over and the search goes on. The result is a copy, so it does not depend on the lifetime
// of the parsed document.
std::optional<OrderedJson> equalizerIn(const OrderedJson& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        if ((key == "equalizer" || key.rfind("equalizer#", 0) == 0) && isEqualizerObject(it.value())) {
            return it.value();
        }
    }
    return std::nullopt;
}

// Folds an absent key and an explicit null into nullptr, so callers handle both as "not given".
// The pointer refers into the object and stays usable only while that object lives unchanged.
const OrderedJson* optionalMember(const OrderedJson& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A finite number, the default when absent or null; invalidValue otherwise.
double finiteNumber(const OrderedJson& object, const char* key, std::optional<double> fallback)
{
    const OrderedJson* value = optionalMember(object, key);
    if (!value) {
        if (!fallback) {
            throw EqImportException(EqImportErrorCode::invalidValue);
        }
        return *fallback;
    }
    // The type test has to come first: get<double>() throws its own exception on a string or an
    // object, which would bypass the import error code.
    if (!value->is_number() || !std::isfinite(value->get<double>())) {
        throw EqImportException(EqImportErrorCode::invalidValue);
    }
    return value->get<double>();
}

// Separates a band that was switched off, which is skipped silently, from one whose type has no
// counterpart here, which is skipped with a warning.
enum class BandKind { filter, off, unknown };

// Expects a lower-case name, because the table lookup is case-sensitive. The output type is
// written only when the result is filter; otherwise it keeps the value the caller gave it.
BandKind easyEffectsType(const QString& type, EqFilterType& out)
{
    static const QHash<QString, EqFilterType> kTypes = {
        {QStringLiteral("bell"), EqFilterType::peaking},       {QStringLiteral("lo-shelf"), EqFilterType::lowShelf},
        {QStringLiteral("low-shelf"), EqFilterType::lowShelf}, {QStringLiteral("hi-shelf"), EqFilterType::highShelf},
        {QStringLiteral("high-shelf"), EqFilterType::highShelf}, {QStringLiteral("lo-pass"), EqFilterType::lowPass},
        {QStringLiteral("low-pass"), EqFilterType::lowPass},   {QStringLiteral("hi-pass"), EqFilterType::highPass},
        {QStringLiteral("high-pass"), EqFilterType::highPass}, {QStringLiteral("notch"), EqFilterType::notch},
    };
    if (const auto it = kTypes.constFind(type); it != kTypes.constEnd()) {
        out = *it;
        return BandKind::filter;
    }
    return type == QLatin1String("off") ? BandKind::off : BandKind::unknown;
}

} // namespace

EqImportResult EqImportParser::readJson(const QString& text, const QString& name, const EqSource& source) const
{
    const std::optional<OrderedJson> parsed = tryParseOrderedJson(text);
    if (!parsed || !parsed->is_object()) {
        throw EqImportException(EqImportErrorCode::unsupportedJson);
    }
    // The format marker is tested before the search for an equalizer object, so a file that
    // carries it is read as the app's own preset whatever else it contains.
    const auto format = parsed->find("format");
    if (format != parsed->end() && format->is_string() && format->get<std::string>() == "tarlo-eq") {
        return readTarloPreset(*parsed, name);
    }
    // The name is checked in this branch and not before it, because a preset of the app's own may
    // bring a stored name and go through with an empty one passed in.
    if (const auto equalizer = findEasyEffectsEqualizer(*parsed)) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty() || trimmed.size() > kEqPresetNameLimit) {
            throw EqImportException(EqImportErrorCode::invalidName);
        }
        return readEasyEffects(*equalizer, trimmed, source);
    }
    throw EqImportException(EqImportErrorCode::unsupportedJson);
}

// Edits a copy of the parsed object, then lets EqPreset::fromJson do the reading. The stored id is
// replaced by "preview", the same id buildResult gives to the other formats.
EqImportResult EqImportParser::readTarloPreset(const OrderedJson& object, const QString& name) const
{
    OrderedJson copy = object;
    copy["id"] = "preview";
    // The caller's name is only a fallback: it steps in when the stored one is missing, is not a
    // string or is blank after trimming.
    const auto storedName = copy.find("name");
    if (storedName == copy.end() || !storedName->is_string()
        || QString::fromStdString(storedName->get<std::string>()).trimmed().isEmpty()) {
        copy["name"] = name.toStdString();
    }
    EqPreset preset;
    // Whatever fromJson throws is turned into a single import error, so the caller has one
    // exception type to handle for a damaged preset.
    try {
        preset = EqPreset::fromJson(copy);
    } catch (const std::exception&) {
        throw EqImportException(EqImportErrorCode::invalidTarloPreset);
    }
    // A preset saved as enabled still arrives switched off, like the configurations built for the
    // other formats.
    preset.configuration = preset.configuration.withEnabled(false);
    return EqImportResult{preset, {}};
}

// Tries three places in order: the object itself, the members of "output", then the top-level
// members. The object itself must also have "num-bands", which tells a bare equalizer from some
// other object with a "left" part.
std::optional<OrderedJson> EqImportParser::findEasyEffectsEqualizer(const OrderedJson& object) const
{
    if (isEqualizerObject(object) && object.contains("num-bands")) {
        return object;
    }
    if (const auto output = object.find("output"); output != object.end()) {
        if (auto found = equalizerIn(*output)) {
            return found;
        }
    }
    return equalizerIn(object);
}

EqImportResult EqImportParser::readEasyEffects(const OrderedJson& equalizer, const QString& name,
                                               const EqSource& source) const
{
    QList<EqImportWarning> warnings;
    // Bands are read from "left" alone, so with split channels any different settings on the other
    // side are not imported. The warning tells the user so; the import still goes on.
    const auto split = equalizer.find("split-channels");
    if (split != equalizer.end() && split->is_boolean() && split->get<bool>()) {
        warnings.append(EqImportWarning{EqImportWarningCode::splitChannels, std::nullopt, std::nullopt});
    }
    const OrderedJson& left = equalizer.at("left");
    // Only the "bandN" keys below the count are read, in number order: a
    // huge "num-bands" costs nothing and never overflows a cast.
    double count = double(left.size());
    // The count defaults to the number of members in "left" and is cut to a whole number, so 5.9
    // admits band0 to band4. A zero or negative count admits no band and ends in noFilters.
    if (const OrderedJson* bands = optionalMember(equalizer, "num-bands")) {
        if (!bands->is_number()) {
            throw EqJsonTypeException(QStringLiteral("\"num-bands\" is not a number."));
        }
        count = std::trunc(bands->get<double>());
    }
    // Keyed by number so that band2 comes before band10, which a sort by text would reverse. The
    // values point into the equalizer object, which outlives this map.
    QMap<qint64, const OrderedJson*> bands;
    for (auto it = left.begin(); it != left.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (!key.startsWith(QLatin1String("band"))) {
            continue;
        }
        const QStringView digits = QStringView(key).mid(4);
        bool ok = false;
        // The conversion clears ok for text such as "bandX" and for numbers beyond 64 bits.
        // Turning the number back into text also rejects spellings such as "band+5". With a count
        // of 10, band9 is kept and band10 is not.
        const qint64 index = digits.toLongLong(&ok);
        // "band007" is not the key "band7".
        if (!ok || digits.isEmpty() || QString::number(index) != digits || index < 0 || double(index) >= count) {
            continue;
        }
        bands.insert(index, &it.value());
    }
    QList<EqFilter> filters;
    for (const OrderedJson* band : std::as_const(bands)) {
        if (!band->is_object()) {
            continue;
        }
        // A band without a type is a bell. The name is lowered below, so "Bell" and "bell" find
        // the same table entry.
        QString typeName = QStringLiteral("Bell");
        if (const OrderedJson* type = optionalMember(*band, "type")) {
            if (!type->is_string()) {
                throw EqJsonTypeException(QStringLiteral("A band \"type\" is not a string."));
            }
            typeName = QString::fromStdString(type->get<std::string>());
        }
        typeName = typeName.toLower();
        EqFilterType type = EqFilterType::peaking;
        const BandKind kind = easyEffectsType(typeName, type);
        // Tested before the numbers are read, so an unused band with missing or odd values cannot
        // fail the import.
        if (kind == BandKind::off) {
            continue;
        }
        if (kind == BandKind::unknown) {
            warnings.append(EqImportWarning{EqImportWarningCode::filterDropped, std::nullopt, typeName});
            continue;
        }
        // Frequency has no default and its absence is an error, while gain falls back to 0 dB and
        // Q to 1/√2.
        const double frequency = finiteNumber(*band, "frequency", std::nullopt);
        const double gain = finiteNumber(*band, "gain", 0.0);
        const double q = finiteNumber(*band, "q", 0.7071067811865476);
        // A muted band is kept as a disabled filter instead of being dropped, so it still counts
        // towards the filter limit.
        const auto mute = band->find("mute");
        const bool muted = mute != band->end() && mute->is_boolean() && mute->get<bool>();
        const EqFilter filter{type, frequency, gain, q, !muted};
        if (!filter.isValid()) {
            throw EqImportException(EqImportErrorCode::invalidValue);
        }
        filters.append(filter);
    }
    if (filters.isEmpty()) {
        throw EqImportException(EqImportErrorCode::noFilters);
    }
    if (filters.size() > kEqMaxFilters) {
        throw EqImportException(EqImportErrorCode::tooManyFilters);
    }
    // The two gains add up in decibels: an input gain of -6 and an output gain of 2 give a preamp
    // of -4. The range applies to the sum, not to either part.
    const double preamp = finiteNumber(equalizer, "input-gain", 0.0) + finiteNumber(equalizer, "output-gain", 0.0);
    if (!(preamp >= -60 && preamp <= 24)) {
        throw EqImportException(EqImportErrorCode::invalidPreamp);
    }
    EqConfiguration configuration;
    configuration.enabled = false;
    configuration.mode = EqMode::advanced;
    configuration.preampDb = preamp;
    configuration.autoHeadroom = true;
    configuration.filters = filters;
    return buildResult(configuration, name, source, warnings);
}

} // namespace tarlo
