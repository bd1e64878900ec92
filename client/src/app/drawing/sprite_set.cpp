// The sprite set's storage of the renderer's sheets.
#include "drawing/sprite_set.h"

#include "render/game_sprites.h"

namespace quellix::app {

SpriteSet::SpriteSet() = default;

SpriteSet::SpriteSet(render::GameSprites sheets)
    : m_sheets(std::make_unique<render::GameSprites>(std::move(sheets)))
{
}

SpriteSet::~SpriteSet() = default;

}
