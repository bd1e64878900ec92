// GameSettings: the player's preference record. Every field has a default, and the defaults are what a first
// start uses; the config file's copy replaces them at the first resume.
#pragma once

#include "persistence/json_reader.h"
#include "persistence/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quellix::persistence {

// Enumerations of the record. A variant's number is its place in the declaration order, counted from 0, and
// the stored form is the variant's name as written here.

enum class NotifyArea : uint8_t {
    Off,
    Center,
    Chat,
};

enum class MatchPromptPlacement : uint8_t {
    Subtle,
    Center,
};

enum class ChatFontKind : uint8_t {
    Short,
    Normal,
    Large,
    Huge,
};

enum class RenderNameMode : uint8_t {
    Off,
    Others,
    All,
};

enum class HitboxMode : uint8_t {
    Off,
    ProxWeapons,
    Ships,
    All,
};

enum class HitboxStyle : uint8_t {
    Dashed,
    Solid,
};

enum class EnergyBarMode : uint8_t {
    Full,
    Subtle,
    Off,
};

enum class FramePacing : uint8_t {
    Standard,
    LowLatency,
    LowestLatency,
};

enum class PositionInterpolation : uint8_t {
    Classic,
    Predictive,
};

enum class RepelBehavior : uint8_t {
    Classic,
    Precise,
    Smooth,
};

/// A plain value of 53 fields with no heap parts: copies for comparison and saving are plain copies. No field
/// has a range beyond its type; nothing here clamps.
struct GameSettings {
    bool kill_notifications { true };
    NotifyArea enter_notify_area { NotifyArea::Center };
    NotifyArea leave_notify_area { NotifyArea::Center };
    bool desktop_notifications { true };
    MatchPromptPlacement match_prompt_placement { MatchPromptPlacement::Center };
    float statbox_opacity { 1.0f };
    bool statbox_auto_hide { true };
    ChatFontKind chat_font_kind { ChatFontKind::Normal };
    uint8_t name_length { 10 };
    uint8_t chat_lines { 8 };
    uint64_t statbox_visible_count { 20 };
    uint16_t radar_target_bounty { 100 };
    bool radar_grid { false };
    float radar_opacity { 0.65f };
    float radar_size { 1.0f };
    bool render_stars { true };
    bool render_exhaust { true };
    bool render_bomb_trails { true };
    bool render_gun_trails { true };
    bool render_ball_trails { true };
    bool ship_tilt_enabled { true };
    float ship_tilt_intensity { 1.0f };
    RenderNameMode render_name_mode { RenderNameMode::All };
    bool anonymize_nametags { false };
    bool render_player_ping { false };
    HitboxMode hitboxes { HitboxMode::Off };
    HitboxStyle hitbox_style { HitboxStyle::Dashed };
    float hitbox_opacity { 0.4f };
    bool show_aim_line { false };
    float aim_line_opacity { 0.5f };
    bool motion_smoothing { true };
    /// 0.0 means no shake.
    float screen_shake_strength { 1.0f };
    /// Read from old config files and folded into the strength by the config loader; never written.
    bool screen_shake { true };
    bool multifire_spawn { false };
    float render_scale { 1.0f };
    float hud_scale { 1.0f };
    float nametag_scale { 1.0f };
    /// 0.0 stands for automatic.
    float classic_hud_scale { 0.0f };
    bool bilinear { false };
    float sprite_brightness { 1.0f };
    EnergyBarMode energy_bar { EnergyBarMode::Full };
    /// Percent.
    uint8_t ship_energy_threshold { 50 };
    bool show_perf { false };
    bool show_chat { true };
    bool sound_enabled { true };
    float sound_volume { 0.6f };
    bool engine_sounds { true };
    bool hide_public_chat { false };
    FramePacing frame_pacing { FramePacing::Standard };
    PositionInterpolation position_interpolation { PositionInterpolation::Predictive };
    RepelBehavior repel_behavior { RepelBehavior::Classic };
    int32_t initial_view_x { 512 };
    int32_t initial_view_y { 512 };
};

/// Number of fields of GameSettings, the stored `screen_shake` included.
inline constexpr std::size_t GAME_SETTINGS_FIELD_COUNT = 53;

/// Calls `visit(key, member_pointer)` for every field in declaration order, which is also the order of the
/// stored form. The key is the field's stored name. Taking member pointers lets one listing serve for
/// comparing two records as well as for reading and writing one.
template <typename Visitor>
constexpr void for_each_game_settings_field(Visitor&& visit)
{
    visit("kill_notifications", &GameSettings::kill_notifications);
    visit("enter_notify_area", &GameSettings::enter_notify_area);
    visit("leave_notify_area", &GameSettings::leave_notify_area);
    visit("desktop_notifications", &GameSettings::desktop_notifications);
    visit("match_prompt_placement", &GameSettings::match_prompt_placement);
    visit("statbox_opacity", &GameSettings::statbox_opacity);
    visit("statbox_auto_hide", &GameSettings::statbox_auto_hide);
    visit("chat_font_kind", &GameSettings::chat_font_kind);
    visit("name_length", &GameSettings::name_length);
    visit("chat_lines", &GameSettings::chat_lines);
    visit("statbox_visible_count", &GameSettings::statbox_visible_count);
    visit("radar_target_bounty", &GameSettings::radar_target_bounty);
    visit("radar_grid", &GameSettings::radar_grid);
    visit("radar_opacity", &GameSettings::radar_opacity);
    visit("radar_size", &GameSettings::radar_size);
    visit("render_stars", &GameSettings::render_stars);
    visit("render_exhaust", &GameSettings::render_exhaust);
    visit("render_bomb_trails", &GameSettings::render_bomb_trails);
    visit("render_gun_trails", &GameSettings::render_gun_trails);
    visit("render_ball_trails", &GameSettings::render_ball_trails);
    visit("ship_tilt_enabled", &GameSettings::ship_tilt_enabled);
    visit("ship_tilt_intensity", &GameSettings::ship_tilt_intensity);
    visit("render_name_mode", &GameSettings::render_name_mode);
    visit("anonymize_nametags", &GameSettings::anonymize_nametags);
    visit("render_player_ping", &GameSettings::render_player_ping);
    visit("hitboxes", &GameSettings::hitboxes);
    visit("hitbox_style", &GameSettings::hitbox_style);
    visit("hitbox_opacity", &GameSettings::hitbox_opacity);
    visit("show_aim_line", &GameSettings::show_aim_line);
    visit("aim_line_opacity", &GameSettings::aim_line_opacity);
    visit("motion_smoothing", &GameSettings::motion_smoothing);
    visit("screen_shake_strength", &GameSettings::screen_shake_strength);
    visit("screen_shake", &GameSettings::screen_shake);
    visit("multifire_spawn", &GameSettings::multifire_spawn);
    visit("render_scale", &GameSettings::render_scale);
    visit("hud_scale", &GameSettings::hud_scale);
    visit("nametag_scale", &GameSettings::nametag_scale);
    visit("classic_hud_scale", &GameSettings::classic_hud_scale);
    visit("bilinear", &GameSettings::bilinear);
    visit("sprite_brightness", &GameSettings::sprite_brightness);
    visit("energy_bar", &GameSettings::energy_bar);
    visit("ship_energy_threshold", &GameSettings::ship_energy_threshold);
    visit("show_perf", &GameSettings::show_perf);
    visit("show_chat", &GameSettings::show_chat);
    visit("sound_enabled", &GameSettings::sound_enabled);
    visit("sound_volume", &GameSettings::sound_volume);
    visit("engine_sounds", &GameSettings::engine_sounds);
    visit("hide_public_chat", &GameSettings::hide_public_chat);
    visit("frame_pacing", &GameSettings::frame_pacing);
    visit("position_interpolation", &GameSettings::position_interpolation);
    visit("repel_behavior", &GameSettings::repel_behavior);
    visit("initial_view_x", &GameSettings::initial_view_x);
    visit("initial_view_y", &GameSettings::initial_view_y);
}

/// True when all 53 fields are equal. Floats compare as IEEE values: 0.0 equals -0.0 and NaN equals nothing.
/// Runs every frame, so it compares in place and allocates nothing.
bool settings_equal(GameSettings const& a, GameSettings const& b);

/// Writes the record as one JSON object: every field in declaration order except `screen_shake`, which is only
/// ever read.
void serialize_game_settings(GameSettings const& settings, json::PrettyWriter& writer);

/// Reads one record, from an object (members in any order, unknown ones skipped, "show_fps" standing for
/// `show_perf`) or from an array of all 53 values in declaration order. Fields left out take their defaults;
/// nothing is clamped.
json::ReadResult<GameSettings> deserialize_game_settings(json::Reader& reader);

/// The repel behaviour named by an environment value: white space trimmed, ASCII letters in any case.
std::optional<RepelBehavior> parse_repel_behavior(std::string_view text);

/// The position interpolation named by an environment value, read as parse_repel_behavior reads its value.
std::optional<PositionInterpolation> parse_position_interpolation(std::string_view text);

// The environment's overrides of two settings, read from the environment at each call (callers keep the first
// answer): none when the variable is unset, not valid text or names nothing.
inline constexpr char const* POSITION_INTERPOLATION_VARIABLE = "QUELLIX_POSITION_INTERPOLATION";
inline constexpr char const* REPEL_BEHAVIOR_VARIABLE = "QUELLIX_REPEL_BEHAVIOR";
std::optional<PositionInterpolation> position_interpolation_from_environment();
std::optional<RepelBehavior> repel_behavior_from_environment();

}
