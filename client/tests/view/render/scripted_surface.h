// A surface that answers acquisitions from a script and records what was done to it, for the acquisition logic
// and the worker without a GPU. Thread-safe: the worker acquires and configures on its own thread.
#pragma once

#include "render/surface.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace quellix::test {

using render::AcquireStatus;
using render::PresentSurface;
using render::RawAcquire;
using render::SurfaceConfig;
using render::SurfaceTexture;

class ScriptedSurface final : public PresentSurface {
public:
    // The constructor is private and instances are made only here, because acquire builds
    // SurfaceTexture from shared_from_this, which requires the surface to be owned by a
    // shared_ptr.
    static std::shared_ptr<ScriptedSurface> create() { return std::shared_ptr<ScriptedSurface>(new ScriptedSurface()); }

    Result<void, std::string> configure(SurfaceConfig const& config) override
    {
        std::lock_guard lock(m_mutex);
        configs.push_back(config);
        return {};
    }

    // Blocks while held. It then takes the next scripted status; with the script empty it returns
    // Occluded if the window is marked occluded, else Good. Only Good and Suboptimal carry a
    // texture, whose index is the token mod 3: token 1 gives index 1, token 3 gives 0.
    RawAcquire acquire() override
    {
        std::unique_lock lock(m_mutex);
        // The predicate makes spurious wake-ups wait again.
        m_changed.wait(lock, [&] { return !m_held; });
        ++acquisitions;
        AcquireStatus status = AcquireStatus::Good;
        if (!m_script.empty()) {
            status = m_script.front();
            m_script.pop_front();
        } else if (window_occluded) {
            status = AcquireStatus::Occluded;
        }
        // A failed status takes no token, so tokens number only the textures handed out, starting
        // from 1.
        if (status != AcquireStatus::Good && status != AcquireStatus::Suboptimal)
            return { status, std::nullopt };
        uint64_t const token = m_next_token++;
        return { status, SurfaceTexture(shared_from_this(), static_cast<uint32_t>(token % 3), token) };
    }

    void set_window_occluded(bool occluded) override
    {
        std::lock_guard lock(m_mutex);
        window_occluded = occluded;
    }

    void script(std::initializer_list<AcquireStatus> statuses)
    {
        std::lock_guard lock(m_mutex);
        m_script.insert(m_script.end(), statuses);
    }
    /// While held, acquisitions wait.
    void hold(bool held)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = held;
        }
        // Notified after the lock is released, so waiting acquisitions wake without contending for
        // it.
        m_changed.notify_all();
    }

    std::size_t config_count()
    {
        std::lock_guard lock(m_mutex);
        return configs.size();
    }
    std::vector<uint64_t> released_tokens()
    {
        std::lock_guard lock(m_mutex);
        return released;
    }
    int acquisition_count()
    {
        std::lock_guard lock(m_mutex);
        return acquisitions;
    }

    // The locked accessors above copy these; reading the fields directly bypasses the mutex.
    std::vector<SurfaceConfig> configs;
    std::vector<uint64_t> released;
    int acquisitions { 0 };
    bool window_occluded { false };

protected:
    // Records the token so tests can check which acquired textures were given back.
    void release(uint32_t, uint64_t token) override
    {
        std::lock_guard lock(m_mutex);
        released.push_back(token);
    }

private:
    ScriptedSurface() = default;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<AcquireStatus> m_script;
    uint64_t m_next_token { 1 };
    bool m_held { false };
};

}
