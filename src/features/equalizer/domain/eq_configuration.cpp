/*
 * Holds the rules of equalizer filters and configurations: their ranges, the fixed band layouts,
 * their JSON form and the messages made from them. Reading checks the shape of the JSON first and
 * the values last, with a different exception for each. The layouts serve both forMode(), which
 * builds from them, and isValid(), which compares with them, so a new configuration fits its own
 * mode. The methods return changed copies and leave the object as it is; copies are not validated
 * until isValid() is asked.
 */
#include "features/equalizer/domain/eq_configuration.h"

#include "utils/value_hash.h"

#include <QMetaEnum>

#include <cmath>

namespace tarlo {

namespace {

// Both ends belong to the range; NaN and infinities are refused.
bool inRange(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

template <typename E>
QString enumName(E value)
{
    // The enumerator's own spelling is the text that gets stored, so renaming one makes data saved
    // under the old name unreadable. A value without an enumerator gives a null string.
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

template <typename E>
std::optional<E> enumFromName(const QString& name)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        // The comparison is exact, letter case included: "tenBand" is found, "tenband" is not.
        if (name == QLatin1String(meta.key(i))) {
            return static_cast<E>(meta.value(i));
        }
    }
    return std::nullopt;
}

// The fixed layouts: frequencies and the one Q of their bands.
struct Layout {
    QList<double> frequencies;
    double q = 0;
};

const Layout& simpleLayout()
{
    static const Layout layout{{63.0, 250.0, 1000.0, 4000.0, 16000.0}, kEqSimpleQ};
    return layout;
}

const Layout& tenBandLayout()
{
    static const Layout layout = [] {
        Layout l;
        for (int i = 0; i < 10; ++i) {
            // Doubles from band to band: 31.25, 62.5, 125 and so on up to 31.25 * 512 = 16000.
            // Multiplying by a power of two is exact here, so isValid() can compare these
            // frequencies without a tolerance.
            l.frequencies << 31.25 * std::ldexp(1.0, i);
        }
        l.q = kEqTenBandQ;
        return l;
    }();
    return layout;
}

// A null result means that the mode prescribes no bands, and callers take it as "nothing to build
// or compare".
const Layout* layoutOf(EqMode mode)
{
    switch (mode) {
    case EqMode::simple:
        return &simpleLayout();
    case EqMode::tenBand:
        return &tenBandLayout();
    case EqMode::advanced:
    case EqMode::importedFixed:
        return nullptr;
    }
    // Reached only by a value that is none of the enumerators, which is treated as a mode without
    // a layout.
    return nullptr;
}

OrderedJson jsonNumber(double value)
{
    // ordered_json keeps a double a double: it is written with ".0" when whole.
    return OrderedJson(value);
}

} // namespace

QString eqModeName(EqMode mode) { return enumName(mode); }
QString eqFilterTypeName(EqFilterType type) { return enumName(type); }
std::optional<EqMode> eqModeFromName(const QString& name) { return enumFromName<EqMode>(name); }
std::optional<EqFilterType> eqFilterTypeFromName(const QString& name) { return enumFromName<EqFilterType>(name); }
// Puts the type before the name, as in "EqMode.tenBand". eqModeFromName() does not accept this
// form, so it is not for storing.
QString eqModeText(EqMode mode) { return QStringLiteral("EqMode.") + eqModeName(mode); }
QString eqFilterTypeText(EqFilterType type) { return QStringLiteral("EqFilterType.") + eqFilterTypeName(type); }

// The message is kept as UTF-8, so what() has to be read back as UTF-8 to keep letters beyond
// ASCII.
FormatException::FormatException(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

EqJsonTypeException::EqJsonTypeException(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

namespace eqjson {

const OrderedJson& member(const OrderedJson& object, const char* key)
{
    // Comes first, so that a value of the wrong kind is reported as not being an object rather
    // than as lacking a key. The returned reference points into the object, which must outlive it.
    requireObject(object, "record");
    const auto it = object.find(key);
    if (it == object.end()) {
        throw EqJsonTypeException(QStringLiteral("Missing \"%1\".").arg(QLatin1String(key)));
    }
    return *it;
}

bool boolean(const OrderedJson& object, const char* key)
{
    const OrderedJson& v = member(object, key);
    if (!v.is_boolean()) {
        throw EqJsonTypeException(QStringLiteral("\"%1\" is not a boolean.").arg(QLatin1String(key)));
    }
    return v.get<bool>();
}

double number(const OrderedJson& object, const char* key)
{
    const OrderedJson& v = member(object, key);
    // Whole numbers written without a fraction pass too: both 3 and 3.0 are read as 3.0.
    if (!v.is_number()) {
        throw EqJsonTypeException(QStringLiteral("\"%1\" is not a number.").arg(QLatin1String(key)));
    }
    return v.get<double>();
}

QString string(const OrderedJson& object, const char* key)
{
    const OrderedJson& v = member(object, key);
    if (!v.is_string()) {
        throw EqJsonTypeException(QStringLiteral("\"%1\" is not a string.").arg(QLatin1String(key)));
    }
    return QString::fromStdString(v.get<std::string>());
}

std::optional<QString> optionalString(const OrderedJson& object, const char* key)
{
    // The key must exist even though its value is optional: null gives no value, while a missing
    // key throws.
    const OrderedJson& v = member(object, key);
    if (v.is_null()) {
        return std::nullopt;
    }
    if (!v.is_string()) {
        throw EqJsonTypeException(QStringLiteral("\"%1\" is not a string.").arg(QLatin1String(key)));
    }
    return QString::fromStdString(v.get<std::string>());
}

void requireObject(const OrderedJson& value, const char* what)
{
    if (!value.is_object()) {
        throw EqJsonTypeException(QStringLiteral("The %1 is not an object.").arg(QLatin1String(what)));
    }
}

} // namespace eqjson

std::size_t EqFilter::hash() const
{
    return combinedHash(static_cast<int>(type), frequencyHz, gainDb, q, enabled);
}

EqFilter EqFilter::copyWith(const Changes& c) const
{
    // Starts from this filter and replaces only the fields that are set. The result is not
    // checked, so a gain of 30 goes through here and fails in isValid().
    EqFilter f = *this;
    f.type = c.type.value_or(type);
    f.frequencyHz = c.frequencyHz.value_or(frequencyHz);
    f.gainDb = c.gainDb.value_or(gainDb);
    f.q = c.q.value_or(q);
    f.enabled = c.enabled.value_or(enabled);
    return f;
}

bool EqFilter::isValid() const
{
    // Frequency, gain and Q must all lie within their bounds, even for a filter that is switched
    // off.
    return inRange(frequencyHz, 20, 20000) && inRange(gainDb, -24, 24) && inRange(q, 0.1, 20);
}

OrderedJson EqFilter::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["type"] = eqFilterTypeName(type).toStdString();
    o["frequencyHz"] = jsonNumber(frequencyHz);
    o["gainDb"] = jsonNumber(gainDb);
    o["q"] = jsonNumber(q);
    o["enabled"] = enabled;
    return o;
}

EqFilter EqFilter::fromJson(const OrderedJson& json)
{
    eqjson::requireObject(json, "filter");
    const QString typeName = eqjson::string(json, "type");
    const auto type = eqFilterTypeFromName(typeName);
    if (!type) {
        throw EqJsonTypeException(QStringLiteral("Unknown filter type \"%1\".").arg(typeName));
    }
    EqFilter f;
    f.type = *type;
    f.frequencyHz = eqjson::number(json, "frequencyHz");
    f.gainDb = eqjson::number(json, "gainDb");
    f.q = eqjson::number(json, "q");
    f.enabled = eqjson::boolean(json, "enabled");
    // Wrong types, missing keys and unknown names have already thrown EqJsonTypeException. A
    // well-formed filter with a value out of range, such as a q of 0.05, ends here with
    // FormatException.
    if (!f.isValid()) {
        throw FormatException(QStringLiteral("Invalid EQ filter."));
    }
    return f;
}

EqualizerFilterMessage EqFilter::toMessage() const
{
    return EqualizerFilterMessage{eqFilterTypeName(type), frequencyHz, gainDb, q, enabled};
}

EqualizerBiquad EqFilter::biquadAt(double sampleRate) const
{
    // Whatever the design function throws comes out as FormatException with the same text, so
    // callers have one type to catch.
    try {
        return designEqualizerBiquad(toMessage(), sampleRate);
    } catch (const std::exception& error) {
        throw FormatException(QString::fromUtf8(error.what()));
    }
}

std::size_t EqConfiguration::hash() const
{
    return combinedHash(enabled, static_cast<int>(mode), preampDb, autoHeadroom, orderedListHash(filters));
}

EqConfiguration EqConfiguration::copyWith(const Changes& c) const
{
    EqConfiguration out = *this;
    out.enabled = c.enabled.value_or(enabled);
    out.mode = c.mode.value_or(mode);
    out.preampDb = c.preampDb.value_or(preampDb);
    out.autoHeadroom = c.autoHeadroom.value_or(autoHeadroom);
    // The list is replaced as a whole, never merged. Setting only the mode keeps the old filters,
    // which may not fit it: five simple bands marked tenBand are invalid. withMode() is the way to
    // change both together.
    if (c.filters) {
        out.filters = *c.filters;
    }
    return out;
}

EqConfiguration EqConfiguration::forMode(EqMode mode)
{
    EqConfiguration c;
    c.mode = mode;
    // With a layout the result has all its bands at 0 dB and switched on. Without one it has no
    // filters, which isValid() accepts for those modes.
    if (const Layout* layout = layoutOf(mode)) {
        for (double f : layout->frequencies) {
            c.filters << EqFilter{EqFilterType::peaking, f, 0, layout->q, true};
        }
    }
    return c;
}

bool EqConfiguration::isValid() const
{
    if (!inRange(preampDb, -60, 24) || filters.size() > kEqMaxFilters) {
        return false;
    }
    for (const EqFilter& f : filters) {
        if (!f.isValid()) {
            return false;
        }
    }
    // In a fixed layout only the gain and the switch of each band are free. Count, order, type,
    // frequency and Q must equal the layout; ten-band filters in reverse order are invalid.
    if (const Layout* layout = layoutOf(mode)) {
        if (filters.size() != layout->frequencies.size()) {
            return false;
        }
        for (qsizetype i = 0; i < filters.size(); ++i) {
            const EqFilter& f = filters[i];
            if (f.type != EqFilterType::peaking || f.frequencyHz != layout->frequencies[i] || f.q != layout->q) {
                return false;
            }
        }
    }
    // Imported bands may have their own frequencies and Q values, but each must be a peaking
    // filter.
    if (mode == EqMode::importedFixed) {
        for (const EqFilter& f : filters) {
            if (f.type != EqFilterType::peaking) {
                return false;
            }
        }
    }
    return true;
}

bool EqConfiguration::isRepresentableAt(double sampleRate) const
{
    // Written as !(sampleRate > 0), which refuses zero and negative rates; NaN and infinity fail
    // the first test.
    if (!std::isfinite(sampleRate) || !(sampleRate > 0)) {
        return false;
    }
    for (const EqFilter& f : filters) {
        // A band must lie strictly below half the sample rate. At 32000 Hz a 16000 Hz band fails,
        // as 16000 < 16000 is false; at 44100 Hz the bound is 22050 and it passes. Bands that are
        // off do not count.
        if (f.enabled && !(f.frequencyHz < sampleRate / 2)) {
            return false;
        }
    }
    return true;
}

EqConfiguration EqConfiguration::withMode(EqMode target) const
{
    // Choosing the current mode again must not reset the bands, which the last line would do for
    // the fixed layouts.
    if (target == mode) {
        return *this;
    }
    // The advanced mode has no layout to obey, so the current filters, preamp and headroom setting
    // carry over unchanged.
    if (target == EqMode::advanced) {
        EqConfiguration c = *this;
        c.mode = EqMode::advanced;
        return c;
    }
    // The other modes start afresh, and only the on/off switch is carried over. Going from simple
    // to advanced and back therefore loses the gains and the preamp.
    return forMode(target).withEnabled(enabled);
}

EqConfiguration EqConfiguration::withEnabled(bool on) const
{
    EqConfiguration c = *this;
    c.enabled = on;
    return c;
}

bool EqConfiguration::equalsIgnoringEnabled(const EqConfiguration& other) const
{
    // Both sides get the same switch value, so it cannot affect the comparison; every other
    // compared field still can.
    return withEnabled(false) == other.withEnabled(false);
}

OrderedJson EqConfiguration::toJson() const
{
    OrderedJson o = OrderedJson::object();
    // Must stay the number that fromJson() accepts, or saved configurations can no longer be read.
    o["version"] = 1;
    o["enabled"] = enabled;
    o["mode"] = eqModeName(mode).toStdString();
    o["preampDb"] = jsonNumber(preampDb);
    o["autoHeadroom"] = autoHeadroom;
    OrderedJson list = OrderedJson::array();
    for (const EqFilter& f : filters) {
        list.push_back(f.toJson());
    }
    o["filters"] = std::move(list);
    return o;
}

EqConfiguration EqConfiguration::fromJson(const OrderedJson& json)
{
    eqjson::requireObject(json, "configuration");
    // Checked before the other fields, so data of another version is reported as unsupported and
    // not as missing some key. A version that is absent or not a number counts as unsupported too.
    const auto version = json.find("version");
    if (version == json.end() || !version->is_number() || version->get<double>() != 1.0) {
        throw FormatException(QStringLiteral("Unsupported EQ configuration version."));
    }
    EqConfiguration c;
    c.enabled = eqjson::boolean(json, "enabled");
    c.autoHeadroom = eqjson::boolean(json, "autoHeadroom");
    const QString modeName = eqjson::string(json, "mode");
    const auto mode = eqModeFromName(modeName);
    if (!mode) {
        throw EqJsonTypeException(QStringLiteral("Unknown EQ mode \"%1\".").arg(modeName));
    }
    c.mode = *mode;
    c.preampDb = eqjson::number(json, "preampDb");
    const OrderedJson& list = eqjson::member(json, "filters");
    if (!list.is_array()) {
        throw EqJsonTypeException(QStringLiteral("\"filters\" is not an array."));
    }
    for (const OrderedJson& f : list) {
        // One bad filter throws and ends the whole reading; no filter is skipped or corrected.
        c.filters << EqFilter::fromJson(f);
    }
    // Has to wait until mode and filters are both set, since the layout rules tie them together.
    // Filters that are valid one by one can still fail here, for example four bands in simple
    // mode.
    if (!c.isValid()) {
        throw FormatException(QStringLiteral("Invalid EQ configuration."));
    }
    return c;
}

EqualizerConfigurationMessage EqConfiguration::toMessage() const
{
    // The mode is not passed on, so the receiver sees just a list of filters. Those switched off
    // are included with their flag, which keeps the positions the same as in the configuration.
    EqualizerConfigurationMessage m;
    m.enabled = enabled;
    m.preampDb = preampDb;
    m.autoHeadroom = autoHeadroom;
    for (const auto& f : filters) {
        m.filters << f.toMessage();
    }
    return m;
}

} // namespace tarlo
