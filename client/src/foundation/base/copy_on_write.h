// unshare: the one step before every write to storage that copies share (the world's lists, the player table, the
// map's grid, the chat's ring): the writer's holder becomes the only owner of what it points to, copying it while
// another holder still shares it.
//
// Threads: only one thread (the owner of the live copy) writes and makes new copies; other threads only read
// their copies and let them go. A count of one on the writing thread therefore means that nobody else holds the
// storage or can come to hold it before the write. The last other holder may have let it go on its own thread
// just now: std::shared_ptr lets go with a releasing decrement but reads its count relaxed, so the acquiring fence
// after that read orders the other thread's reads before our writes, as the decrement that deletes does.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace quellix::base {

/// The storage of `holder` (which holds some) for writing: while another holder shares it, `holder` first takes
/// `copy(storage)`, a std::shared_ptr of its own.
template <typename T, typename Copy>
T& unshare(std::shared_ptr<T>& holder, Copy copy)
{
    if (holder.use_count() != 1)
        holder = copy(std::as_const(*holder));
    else
        std::atomic_thread_fence(std::memory_order_acquire);
    return *holder;
}

/// As above with T's own copy.
template <typename T>
T& unshare(std::shared_ptr<T>& holder)
{
    return unshare(holder, [](T const& shared) { return std::make_shared<T>(shared); });
}

}
