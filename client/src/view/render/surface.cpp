// Present modes and the surface texture's hand-back.
#include "render/surface.h"

namespace quellix::render {

std::string_view present_mode_name(PresentMode mode)
{
    switch (mode) {
    case PresentMode::AutoVsync:
        return "AutoVsync";
    case PresentMode::AutoNoVsync:
        return "AutoNoVsync";
    case PresentMode::Fifo:
        return "Fifo";
    case PresentMode::FifoRelaxed:
        return "FifoRelaxed";
    case PresentMode::Immediate:
        return "Immediate";
    case PresentMode::Mailbox:
        return "Mailbox";
    }
    // A value outside the listed enumerators falls through to the "Fifo" name.
    return "Fifo";
}

bool present_mode_vsynced(PresentMode mode)
{
    return mode == PresentMode::Fifo || mode == PresentMode::FifoRelaxed || mode == PresentMode::AutoVsync;
}

SurfaceTexture& SurfaceTexture::operator=(SurfaceTexture&& other) noexcept
{
    // Self-assignment must be skipped: otherwise `give_back` would release this texture and then
    // move from the now-empty handle.
    if (this != &other) {
        // The texture held now is returned to its surface before this object takes over `other`'s.
        // The move leaves `other.m_owner` null, so `other` gives nothing back when it is
        // destroyed.
        give_back();
        m_owner = std::move(other.m_owner);
        m_image_index = other.m_image_index;
        m_token = other.m_token;
    }
    return *this;
}

SurfaceTexture::~SurfaceTexture() { give_back(); }

void SurfaceTexture::give_back()
{
    // Moving the owner out first leaves `m_owner` null, so a later call (the destructor after a
    // move-assignment) releases nothing twice. A presented texture already has a null owner and is
    // skipped.
    if (auto owner = std::move(m_owner))
        owner->release(m_image_index, m_token);
}

}
