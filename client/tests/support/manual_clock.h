// A process clock that only moves when the test says so.
#pragma once

#include "base/clock.h"

namespace quellix::test {

class ManualClock final : public base::Clock {
public:
    explicit ManualClock(double start_ms = 0.0)
        : m_now_ms(start_ms)
    {
    }
    double now_ms() const override { return m_now_ms; }
    void set_ms(double now_ms) { m_now_ms = now_ms; }
    void advance_ms(double delta_ms) { m_now_ms += delta_ms; }

private:
    double m_now_ms;
};

}
