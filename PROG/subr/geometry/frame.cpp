// Local frame: sfdec rotates the Earth-centred position of a geographic point
// so that the frame centre lies on top; decsf undoes the rotation and takes
// the longitude from the quadrant of the rotated components.  The steps and
// their order are fixed (single precision), since callers compare round
// trips and stored positions bit for bit.
#include "geometry/frame.hpp"

#include <cmath>
#include <iostream>
#include <string>

#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"

void sfdec(float fi, float tet, float h, float& x, float& y, float& z, float fi0, float tet0) {
    const float per = trigon.per;
    const float tet1 = per * tet;
    const float r = earth_radius - h;
    const float y1 = std::cos(per * (fi - fi0)) * r * std::cos(tet1);  // equatorial plane, along the centre meridian
    x = std::sin(per * (fi - fi0)) * r * std::cos(tet1);
    const float z1 = r * std::sin(tet1);  // along the Earth's axis
    const float t = per * tet0;
    y = std::cos(t) * z1 - std::sin(t) * y1;
    z = earth_radius - (std::cos(t) * y1 + std::sin(t) * z1);
}

void decsf(float x, float y, float zz, float fi0, float tet0, float& fi, float& tet, float& h) {
    const float per = trigon.per;
    const float pi = trigon.pi;
    const float a = earth_radius - zz;
    float sqr = a * a - x * x - y * y;
    if (sqr < 0.0f) {
        say(" problem in DECSF:");
        say(" x=", x, " y=", y, " zz=", zz);
        wait_for_enter();
        // The point lies beyond the sphere of depth zz: take it at that
        // sphere's horizon rather than return positions made of NaN.
        sqr = 0.0f;
    }
    const float z = std::sqrt(sqr);  // component along the centre's radius
    const float x1 = x;
    const float y1 = std::cos(per * tet0) * z - std::sin(per * tet0) * y;
    const float z1 = y * std::cos(per * tet0) + std::sin(per * tet0) * z;
    if (x1 == 0.0f) {
        fi = fi0;
    } else {
        float pa = 0.0f;  // quadrant offset (radians)
        if (x1 < 0.0f)
            pa = -pi;
        else if (y1 < 0.0f)
            pa = 2.0f * pi;
        const float ff = std::atan(y1 / x1) / per;
        fi = fi0 - (pa / per + ff) + 90.0f;
    }
    if (fi > 360.0f) fi -= 360.0f;
    if (std::fabs(fi - fi0) > std::fabs(fi - fi0 - 360.0f)) fi -= 360.0f;
    if (std::fabs(fi - fi0) > std::fabs(fi - fi0 + 360.0f)) fi += 360.0f;
    const float r = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    // At a pole rounding can put z1 / r a hair beyond 1; asin would give NaN.
    float s = z1 / r;
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    tet = std::asin(s) / per;
    h = earth_radius - r;
}

float sph_flat(int key_flat1, float x, float y, float z) {
    if (key_flat1 != 2) return z;
    const float a = earth_radius - z;
    return earth_radius - std::sqrt(a * a + (x * x + y * y));
}

float flat_sph(int key_flat1, float x, float y, float depth) {
    if (key_flat1 != 2) return depth;
    const float a = earth_radius - depth;
    float s = a * a - (x * x + y * y);
    // Beyond the sphere of that depth: its horizon, not NaN.
    if (s < 0.0f) s = 0.0f;
    return earth_radius - std::sqrt(s);
}
