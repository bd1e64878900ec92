// The JSON form of GameSettings: the variant names of its enumerations, and the writer and reader driven by the
// one listing of its fields.
#include "persistence/game_settings.h"

#include "base/verify.h"

#include <array>
#include <type_traits>

namespace quellix::persistence {

namespace {

// The primary template is never defined, so writing or reading an enumeration without a names
// entry fails to compile.
template <typename E>
struct EnumNames;

// A variant's place in the list must match its enumerator's number, because the writer indexes
// this array by value and the reader casts the found index back. The type name is passed to the
// reader for its errors.
#define QX_ENUM_NAMES(Enum, ...)                                                                                       \
    template <>                                                                                                        \
    struct EnumNames<Enum> {                                                                                           \
        static constexpr std::string_view type_name = "enum " #Enum;                                                   \
        static constexpr std::array variants { __VA_ARGS__ };                                                          \
    };

using namespace std::string_view_literals;
QX_ENUM_NAMES(NotifyArea, "Off"sv, "Center"sv, "Chat"sv)
QX_ENUM_NAMES(MatchPromptPlacement, "Subtle"sv, "Center"sv)
QX_ENUM_NAMES(ChatFontKind, "Short"sv, "Normal"sv, "Large"sv, "Huge"sv)
QX_ENUM_NAMES(RenderNameMode, "Off"sv, "Others"sv, "All"sv)
QX_ENUM_NAMES(HitboxMode, "Off"sv, "ProxWeapons"sv, "Ships"sv, "All"sv)
QX_ENUM_NAMES(HitboxStyle, "Dashed"sv, "Solid"sv)
QX_ENUM_NAMES(EnergyBarMode, "Full"sv, "Subtle"sv, "Off"sv)
QX_ENUM_NAMES(FramePacing, "Standard"sv, "LowLatency"sv, "LowestLatency"sv)
QX_ENUM_NAMES(PositionInterpolation, "Classic"sv, "Predictive"sv)
QX_ENUM_NAMES(RepelBehavior, "Classic"sv, "Precise"sv, "Smooth"sv)
#undef QX_ENUM_NAMES

constexpr auto FIELD_KEYS = [] {
    // The keys are filled in listing order into an array of GAME_SETTINGS_FIELD_COUNT. If the
    // listing had more fields, the write would go past the end during constant evaluation and fail
    // to compile.
    std::array<std::string_view, GAME_SETTINGS_FIELD_COUNT> keys {};
    std::size_t index = 0;
    for_each_game_settings_field([&](std::string_view key, auto) { keys[index++] = key; });
    return keys;
}();

// An unknown key returns the array size, which the static_assert below rejects at compile time.
constexpr std::size_t field_index(std::string_view key)
{
    for (std::size_t index = 0; index < FIELD_KEYS.size(); ++index) {
        if (FIELD_KEYS[index] == key)
            return index;
    }
    return FIELD_KEYS.size();
}

// Lets members named "show_fps" be read into show_perf.
constexpr std::array<json::FieldAlias, 1> FIELD_ALIASES { { { "show_fps", field_index("show_perf") } } };
static_assert(FIELD_ALIASES[0].field < GAME_SETTINGS_FIELD_COUNT);

constexpr json::RecordShape SHAPE { "struct GameSettings", FIELD_KEYS, FIELD_ALIASES };

// The name is chosen by size alone, and any size other than 1, 2 or 4 is named u64.
template <typename T>
constexpr std::string_view unsigned_type_name()
{
    if constexpr (sizeof(T) == 1)
        return "u8";
    else if constexpr (sizeof(T) == 2)
        return "u16";
    else if constexpr (sizeof(T) == 4)
        return "u32";
    else
        return "u64";
}

template <typename T>
void write_value(json::PrettyWriter& writer, T value)
{
    // bool is tested before the unsigned branch, since std::is_unsigned_v is true for bool.
    if constexpr (std::is_same_v<T, bool>)
        writer.write_bool(value);
    else if constexpr (std::is_same_v<T, float>)
        writer.write_f32(value);
    else if constexpr (std::is_enum_v<T>) {
        auto const index = static_cast<std::size_t>(value);
        // This stops an out-of-range enumeration value from indexing past the names.
        QX_VERIFY(index < EnumNames<T>::variants.size());
        writer.write_string(EnumNames<T>::variants[index]);
    } else if constexpr (std::is_unsigned_v<T>)
        writer.write_unsigned(value);
    else
        writer.write_signed(value);
}

template <typename T>
json::ReadResult<T> read_value(json::Reader& reader)
{
    if constexpr (std::is_same_v<T, bool>) {
        return json::read_bool(reader);
    } else if constexpr (std::is_same_v<T, float>) {
        return json::read_f32(reader);
    } else if constexpr (std::is_enum_v<T>) {
        // read_variant yields the matched name's place in the list, and that place is cast back to
        // the enumerator.
        auto const index = TRY(json::read_variant(reader, EnumNames<T>::variants, EnumNames<T>::type_name));
        return static_cast<T>(index);
    } else if constexpr (std::is_unsigned_v<T>) {
        return json::read_unsigned_as<T>(reader, unsigned_type_name<T>());
    } else {
        // int32_t is the only signed type accepted, so a field of any other signed type stops
        // compilation here.
        static_assert(std::is_same_v<T, int32_t>);
        return json::read_i32(reader);
    }
}

}

void serialize_game_settings(GameSettings const& settings, json::PrettyWriter& writer)
{
    writer.begin_object();
    for_each_game_settings_field([&](std::string_view key, auto member) {
        // A stored false is folded into the strength when loaded, so the switch is never written back.
        if (key == "screen_shake")
            return;
        writer.key(key);
        write_value(writer, settings.*member);
    });
    writer.end_object();
}

json::ReadResult<GameSettings> deserialize_game_settings(json::Reader& reader)
{
    GameSettings settings;
    // For the requested field number, the lambda walks the whole listing and reads only the member
    // at that position. This matches FIELD_KEYS because both come from the same listing.
    auto const read_field = [&](std::size_t field, json::Reader& r) -> json::ReadResult<void> {
        json::ReadResult<void> result {};
        std::size_t index = 0;
        for_each_game_settings_field([&](std::string_view, auto member) {
            if (index++ != field)
                return;
            using Field = std::remove_cvref_t<decltype(settings.*member)>;
            auto value = read_value<Field>(r);
            // The field is assigned only when reading succeeds. Otherwise it keeps its default and
            // the error is returned.
            if (value.has_value())
                settings.*member = *value;
            else
                result = base::Unexpected(std::move(value).error());
        });
        return result;
    };
    // read_record accepts either form and calls read_field for each field it meets. Fields it
    // never meets keep the defaults set above.
    TRY(json::read_record(reader, SHAPE, read_field));
    return settings;
}

}
