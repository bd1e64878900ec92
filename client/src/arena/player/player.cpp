// The player table's bookkeeping, turret links, the attach check and the visibility queries.
#include "player/player.h"

#include "base/copy_on_write.h"
#include "base/verify.h"
#include "player/player_log_targets.h"

#include <algorithm>

namespace quellix::player {

namespace {

// Removes only the first match, by overwriting it with the last element. Order is not kept, and an
// absent value leaves the list unchanged.
template <typename T>
void remove_swapping_last(std::vector<T>& list, T const& value)
{
    auto const found = std::find(list.begin(), list.end(), value);
    if (found == list.end())
        return;
    *found = list.back();
    list.pop_back();
}

}

Player new_player(PlayerId id, std::string name, std::string squad, uint8_t ship, uint16_t frequency,
    uint32_t award_points, uint32_t kill_points, bool crown)
{
    Player record;
    record.id = id;
    record.name = std::move(name);
    record.squad = std::move(squad);
    record.ship = ship;
    record.frequency = frequency;
    record.award_points = award_points;
    record.kill_points = kill_points;
    record.crown = crown;
    return record;
}

PlayerTable::PlayerTable()
    : m_slots(std::make_shared<PlayerIdMap>())
{
    // Every id starts without a record, so slot_of answers none for all ids until add_player fills
    // one.
    m_slots->fill(NO_SLOT);
}

// All changes to the id-to-slot map in this file go through here and never write m_slots directly.
PlayerIdMap& PlayerTable::writable_slots() { return base::unshare(m_slots); }

Result<std::optional<Player>, PlayerTableError> PlayerTable::add_player(Player record)
{
    // The id comes from the zone. 0xFFFF would index one past the 65535 slots.
    if (record.id == NO_PLAYER)
        return Unexpected(PlayerTableError::InvalidPlayerId);
    // A record already under this id is removed first and handed back, and the new one is
    // appended. With 5 at slot 0 and 7 at slot 1, adding 5 again moves 7 to slot 0 and puts the
    // new 5 at slot 1.
    auto replaced = remove_player(record.id);
    // At most 65535 ids have records, so the slot number fits and is never NO_SLOT.
    std::size_t const slot = m_records.size();
    QX_VERIFY(slot < PLAYER_ID_SLOTS);
    writable_slots()[record.id] = static_cast<uint16_t>(slot);
    m_records.push_back(std::move(record));
    wake(slot);
    return replaced;
}

// Keeps m_records dense by moving the last record into the freed slot. With A, B, C in slots 0 to
// 2, removing A puts C in slot 0 and points C's id there. Only the last record's slot number
// changes.
std::optional<Player> PlayerTable::remove_player(PlayerId id)
{
    if (id == NO_PLAYER) {
        PLAYER_LOG.warn("Trying to remove invalid PlayerId");
        return std::nullopt;
    }
    auto const slot = slot_of(id);
    if (!slot)
        return std::nullopt;
    auto& slots = writable_slots();
    std::size_t const last = m_records.size() - 1;
    // The record is moved out before its slot is overwritten by the last one.
    Player removed = std::move(record_mut(*slot));
    if (*slot != last) {
        Player& moved = record_mut(*slot);
        moved = std::move(record_mut(last));
        slots[moved.id] = static_cast<uint16_t>(*slot);
    }
    m_records.pop_back();
    rest(last);
    // Cleared after the move, so when the removed record was itself the last one (no move), its id
    // still loses its slot.
    slots[id] = NO_SLOT;
    return removed;
}

void PlayerTable::set_own_id(PlayerId id)
{
    m_own_id = id;
    if (auto const slot = slot_of(id))
        wake(*slot);
}

std::optional<std::size_t> PlayerTable::slot_of(PlayerId id) const
{
    if (id == NO_PLAYER)
        return std::nullopt;
    uint16_t const slot = (*m_slots)[id];
    // The bounds check keeps a stale entry from indexing past m_records.
    if (slot == NO_SLOT || slot >= m_records.size())
        return std::nullopt;
    return slot;
}

Player const* PlayerTable::find_player(PlayerId id) const
{
    auto const slot = slot_of(id);
    return slot ? &record(*slot) : nullptr;
}

Player* PlayerTable::find_player_mut(PlayerId id)
{
    auto const slot = slot_of(id);
    return slot ? &record_mut(*slot) : nullptr;
}

void PlayerTable::attach_turret(PlayerId id, PlayerId target)
{
    // Leaving the previous host first keeps the id from being listed under two hosts through this
    // call. A target of NO_PLAYER therefore just detaches.
    detach_turret(id);
    if (auto* record = find_player_mut(id))
        record->attached_to = target;
    if (auto* host = find_player_mut(target))
        host->turrets.push_back(id);
}

void PlayerTable::detach_turret(PlayerId id)
{
    auto const* record = find_player(id);
    if (!record)
        return;
    PlayerId const host_id = record->attached_to;
    // A record that rides on nobody has nothing to change: its chunk stays shared.
    if (host_id != NO_PLAYER)
        find_player_mut(id)->attached_to = NO_PLAYER;
    // Checks with the read-only lookup first, so find_player_mut is reached only when the host
    // really lists this id.
    if (auto const* host = find_player(host_id);
        host != nullptr && std::find(host->turrets.begin(), host->turrets.end(), id) != host->turrets.end())
        remove_swapping_last(find_player_mut(host_id)->turrets, id);
}

bool PlayerTable::detach_turrets_of(PlayerId id)
{
    if (id == NO_PLAYER)
        return false;
    bool own_detached = false;
    // Clears the link on every rider of id and notes whether the own player was among them. The
    // host's own list is then emptied, if it has entries.
    change_where([id](Player const& record) { return record.attached_to == id; },
        [&](Player& record) {
            record.attached_to = NO_PLAYER;
            if (record.id == m_own_id)
                own_detached = true;
        });
    if (auto const* host = find_player(id); host != nullptr && !host->turrets.empty())
        find_player_mut(id)->turrets.clear();
    return own_detached;
}

bool PlayerTable::detach_turrets_on_leave(PlayerId id)
{
    bool own_rode_away = false;
    // Read before detach_turret clears attached_to; read afterwards, it would always be NO_PLAYER.
    if (auto const* record = find_player(id))
        own_rode_away = id == m_own_id && record->attached_to != NO_PLAYER;
    detach_turret(id);
    bool const own_was_turret = detach_turrets_of(id);
    // True when the own player loses an attachment either way: as a rider of the leaving player,
    // or by leaving while riding someone.
    return own_was_turret || own_rode_away;
}

std::string_view attach_refusal_message(AttachRefusal refusal)
{
    switch (refusal) {
    case AttachRefusal::NoOwnRecord:
    case AttachRefusal::NoTarget:
        // Both cases produce no message.
        return {};
    case AttachRefusal::NotEnoughEnergy:
        return "Not enough energy to attach.";
    case AttachRefusal::BountyTooLow:
        return "Bounty not high enough to attach.";
    case AttachRefusal::SelfAttach:
        return "Cannot attach to self";
    case AttachRefusal::OtherFrequency:
        return "Must attach to somebody of same frequency.";
    case AttachRefusal::Spectator:
        return "Cannot attach to spectator.";
    case AttachRefusal::NotAttachable:
        return "Target ship is not attachable.";
    case AttachRefusal::DeadHost:
        return "Cannot attach to a dead player.";
    case AttachRefusal::TooManyTurrets:
        return "Too many turrets already attached.";
    }
    return {};
}

AttachDecision check_attach(
    PlayerTable const& table, OwnShipEnergy own_energy, arena_settings::ArenaSettings const& settings, PlayerId target)
{
    auto refuse = [](AttachRefusal why) { return AttachDecision { AttachAction::Refuse, NO_PLAYER, why }; };

    // The order of the checks decides the outcome. A player carrying turrets always gets
    // KickOffTurrets, and one already riding gets Detach whatever the target.
    Player const* own = table.player();
    if (!own)
        return refuse(AttachRefusal::NoOwnRecord);
    if (!own->turrets.empty())
        return AttachDecision { AttachAction::KickOffTurrets };
    if (target == NO_PLAYER || own->attached_to != NO_PLAYER)
        return AttachDecision { AttachAction::Detach };
    Player const* target_record = table.find_player(target);
    if (!target_record)
        return refuse(AttachRefusal::NoTarget);
    // A turret is not a ship to ride: joining it means joining its host.
    PlayerId const join = target_record->attached_to != NO_PLAYER ? target_record->attached_to : target;
    // Only a full energy bar allows attaching.
    if (own_energy.energy < own_energy.maximum)
        return refuse(AttachRefusal::NotEnoughEnergy);
    if (join == table.own_id())
        return refuse(AttachRefusal::SelfAttach);
    auto const* own_ship = settings.ship(own->ship);
    if (!own_ship)
        return refuse(AttachRefusal::Spectator);
    if (own->bounty < own_ship->attach_bounty)
        return refuse(AttachRefusal::BountyTooLow);
    // The host is looked up again because join can differ from target when the target is itself a
    // turret.
    Player const* host = table.find_player(join);
    if (!host)
        return refuse(AttachRefusal::NoTarget);
    if (host->frequency != own->frequency)
        return refuse(AttachRefusal::OtherFrequency);
    auto const* host_ship = settings.ship(host->ship);
    if (!host_ship)
        return refuse(AttachRefusal::Spectator);
    // A host still counting down to respawn takes riders only when the arena allows dead-host
    // turrets.
    if (host->respawn_countdown != 0 && !settings.dead_host_turrets)
        return refuse(AttachRefusal::DeadHost);
    if (host_ship->turret_limit == 0)
        return refuse(AttachRefusal::NotAttachable);
    // The host's current rider count is compared with its ship's limit; a limit of 0 was already
    // refused as not attachable.
    if (host->turrets.size() >= host_ship->turret_limit)
        return refuse(AttachRefusal::TooManyTurrets);
    return AttachDecision { AttachAction::Attach, join };
}

bool player_visibility(PlayerTable const& table, PlayerId id, uint16_t viewer_frequency)
{
    Player const* record = table.find_player(id);
    if (!record)
        return false;
    // Teammates always see each other. Others see the player unless it is stealthed, or when any
    // of its riders is not stealthed.
    if (record->frequency == viewer_frequency || (record->status & STATUS_STEALTH) == 0)
        return true;
    return std::any_of(record->turrets.begin(), record->turrets.end(), [&](PlayerId turret) {
        Player const* rider = table.find_player(turret);
        return rider && (rider->status & STATUS_STEALTH) == 0;
    });
}

// A free-camera spectator uses its chosen frequency, and a following spectator uses the followed
// player's frequency. 0xFFFF is returned when the source has no record.
uint16_t local_frequency(PlayerTable const& table, FrequencyViewer const& viewer)
{
    constexpr uint16_t NO_FREQUENCY = 0xFFFF;
    PlayerId source = NO_PLAYER;
    if (auto const* own = std::get_if<OwnShipViewer>(&viewer)) {
        source = own->own_id;
    } else {
        auto const& spectator = std::get<SpectatorViewer>(viewer);
        if (spectator.free_camera)
            return spectator.target_frequency;
        source = spectator.followed;
    }
    Player const* record = table.find_player(source);
    return record ? record->frequency : NO_FREQUENCY;
}

}
