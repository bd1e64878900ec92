// A resolver that answers only when the test lets it, as the system's does when its name server does not answer:
// each lookup waits until the test releases them, then answers with the address the test gave (and every lookup after
// that at once).
#pragma once

#include "sim_host/zone_connect.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace quellix::test {

class HeldNameLookup final : public sim_host::NameLookup {
public:
    explicit HeldNameLookup(net::ResolvedZone answer)
        : m_answer(std::move(answer))
    {
    }

    Result<net::ResolvedZone, net::packet::ConnectError> resolve(std::string const& host, uint16_t) override
    {
        std::unique_lock lock(m_mutex);
        m_hosts.push_back(host);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        ++m_answered;
        m_changed.notify_all();
        return m_answer;
    }

    /// The lookups waiting answer, and those to come answer at once.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    /// Waits up to five seconds for `count` lookups to have been asked for; false when they were not.
    bool wait_for_asked(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_hosts.size() >= count; });
    }
    /// Waits up to five seconds for `count` lookups to have answered; false when they did not.
    bool wait_for_answered(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_answered >= count; });
    }
    /// The hosts asked for, in order.
    std::vector<std::string> asked()
    {
        std::lock_guard lock(m_mutex);
        return m_hosts;
    }

private:
    net::ResolvedZone m_answer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_hosts;
    std::size_t m_answered { 0 };
    bool m_released { false };
};

}
