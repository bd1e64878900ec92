// Fixed-seed numbers for building benchmark scenes: the same scene every run, so runs compare.
#pragma once

#include <cstdint>

namespace quellix::bench {

class Numbers {
public:
    explicit Numbers(uint32_t seed)
        : m_state(seed)
    {
    }
    uint32_t next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    int32_t between(int32_t low, int32_t high)
    {
        return low + static_cast<int32_t>(next() % static_cast<uint32_t>(high - low + 1));
    }

private:
    uint32_t m_state;
};

}
