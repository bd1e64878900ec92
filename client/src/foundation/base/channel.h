// An unbounded multi-producer, single-consumer channel: the way threads hand each other values.
#pragma once

#include "base/result.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace quellix::base {

enum class SendError {
    /// The receiver is gone; the value was dropped.
    Disconnected,
};

enum class RecvError {
    /// Nothing is waiting (try_recv) or nothing arrived before the deadline (recv_until).
    Empty,
    /// Nothing is waiting and every sender is gone: nothing will ever arrive.
    Disconnected,
};

namespace detail {

template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable available;
    std::deque<T> queue;
    std::size_t senders { 1 };
    bool receiver_alive { true };
};

}

template <typename T>
class Receiver;

/// The sending end. Copies share the channel; the channel disconnects for the receiver when the last copy goes.
template <typename T>
class Sender {
public:
    Sender(Sender const& other)
        : m_state(other.m_state)
    {
        if (m_state) {
            std::lock_guard lock(m_state->mutex);
            ++m_state->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() { release(); }

    /// Queues `value`; fails, dropping it, when the receiver is gone.
    Result<void, SendError> send(T value) const
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive)
                return Unexpected(SendError::Disconnected);
            m_state->queue.push_back(std::move(value));
        }
        m_state->available.notify_one();
        return {};
    }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }

    void release()
    {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            --m_state->senders;
        }
        m_state->available.notify_all();
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

/// The receiving end; there is one per channel.
template <typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    Receiver(Receiver const&) = delete;
    Receiver& operator=(Receiver const&) = delete;
    ~Receiver()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
        m_state->queue.clear();
    }

    /// The oldest waiting value, without blocking.
    Result<T, RecvError> try_recv()
    {
        std::lock_guard lock(m_state->mutex);
        return take_locked();
    }

    /// The oldest value, waiting as long as a sender exists.
    Result<T, RecvError> recv()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->available.wait(lock, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return take_locked();
    }

    /// The oldest value, waiting until `deadline` at most.
    template <typename Clock, typename Duration>
    Result<T, RecvError> recv_until(std::chrono::time_point<Clock, Duration> deadline)
    {
        std::unique_lock lock(m_state->mutex);
        m_state->available.wait_until(lock, deadline, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return take_locked();
    }

    /// Every value waiting now, oldest first.
    std::vector<T> drain()
    {
        std::lock_guard lock(m_state->mutex);
        std::vector<T> values;
        values.reserve(m_state->queue.size());
        for (auto& value : m_state->queue)
            values.push_back(std::move(value));
        m_state->queue.clear();
        return values;
    }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }

    Result<T, RecvError> take_locked()
    {
        if (m_state->queue.empty())
            return Unexpected(m_state->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
        T value = std::move(m_state->queue.front());
        m_state->queue.pop_front();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

/// A new channel's two ends.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    return { Sender<T>(state), Receiver<T>(state) };
}

}
