// Small column-major 4 x 4 float matrices and the products the cameras and the sprite renderer need.
#pragma once

#include <array>
#include <cstring>

namespace quellix::render {

struct Vec4 {
    float x { 0.0f };
    float y { 0.0f };
    float z { 0.0f };
    float w { 0.0f };
};

/// Column-major: element (row r, column c) is m[c * 4 + r], so each column is four consecutive floats, as the
/// GPU reads a mat4.
struct Mat4 {
    std::array<float, 16> m {};

    static constexpr Mat4 identity()
    {
        Mat4 result;
        result.m[0] = result.m[5] = result.m[10] = result.m[15] = 1.0f;
        return result;
    }
    static constexpr Mat4 from_columns(Vec4 c0, Vec4 c1, Vec4 c2, Vec4 c3)
    {
        return { { c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w, c3.x, c3.y, c3.z, c3.w } };
    }

    constexpr float at(int row, int column) const { return m[static_cast<std::size_t>(column * 4 + row)]; }

    /// Ordered comparison of the sixteen values: a NaN never compares equal, 0.0 equals -0.0.
    friend constexpr bool operator==(Mat4 const& a, Mat4 const& b)
    {
        for (std::size_t i = 0; i < 16; ++i) {
            if (!(a.m[i] == b.m[i]))
                return false;
        }
        return true;
    }
};

/// M * (x, y, z, w).
constexpr Vec4 transform(Mat4 const& matrix, Vec4 v)
{
    auto const& m = matrix.m;
    return {
        m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
        m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
        m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
        m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w,
    };
}

/// True when the two matrices have the same bytes (unlike ==, which compares as floats).
inline bool same_bytes(Mat4 const& a, Mat4 const& b) { return std::memcmp(a.m.data(), b.m.data(), sizeof a.m) == 0; }

}
