// A process clock that only moves when the test says so. Other threads may read it (a transport's thread stamps
// arrivals with the session's clock) while the test moves it.
#pragma once

#include "base/clock.h"

#include <atomic>

namespace quellix::test {

class ManualClock final : public base::Clock {
public:
    explicit ManualClock(double start_ms = 0.0)
        : m_now_ms(start_ms)
    {
    }
    double now_ms() const override { return m_now_ms.load(std::memory_order_acquire); }
    void set_ms(double now_ms) { m_now_ms.store(now_ms, std::memory_order_release); }
    void advance_ms(double delta_ms) { set_ms(now_ms() + delta_ms); }

private:
    std::atomic<double> m_now_ms;
};

}
