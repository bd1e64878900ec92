// The sprite set a session draws with, which the application hands from the loading screen to the session and
// to the drawing.
#pragma once

#include <memory>

namespace quellix::render {
struct GameSprites;
}

namespace quellix::app {

/// The sprite set a session draws with: the renderer's classic sheets (their tables and colours) once they have
/// been installed, none before; the application itself only advances the colours' cycle.
class SpriteSet {
public:
    /// A set that holds no sheets yet.
    SpriteSet();
    explicit SpriteSet(render::GameSprites sheets);
    ~SpriteSet();
    SpriteSet(SpriteSet const&) = delete;
    SpriteSet& operator=(SpriteSet const&) = delete;

    /// The renderer's sheets behind the set; none for a set that holds no sheets.
    render::GameSprites const* game_sprites() const { return m_sheets.get(); }
    /// The same, for drawing that installs what a session brings (lvz pictures).
    render::GameSprites* game_sprites() { return m_sheets.get(); }

private:
    std::unique_ptr<render::GameSprites> m_sheets;
};
using Sprites = std::shared_ptr<SpriteSet>;

}
