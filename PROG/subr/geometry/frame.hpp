// Geographic positions and the local working frame.  The local frame about a
// centre (fi0, tet0) is a rigid rotation of the Earth-centred Cartesian
// system that brings the centre to the top: x east, y north (km), z downward
// along the radius through the centre, with 6371 - z the component along that
// radius.  Everything is single precision; angles are degrees in arguments
// and radians only inside the routines.
#pragma once

#include "platform/constants.hpp"

// Longitude and latitude of a centre of the local frame (degrees), passed
// as a value where a routine works about another centre than `center`.
struct frame_centre {
    float fi0 = 0.0f, tet0 = 0.0f;
};

// Geographic position (longitude fi, latitude tet in degrees, depth h in km
// below the sphere) to the local frame about (fi0, tet0).  Always returns the
// curved frame z; flat_sph gives the frame z of a depth when only x, y are
// known.
void sfdec(float fi, float tet, float h, float& x, float& y, float& z, float fi0, float tet0);

// Local horizontal position (x, y in km) at depth zz (km below the sphere,
// not a frame z) to longitude, latitude (degrees) and depth h (zz up to
// rounding).  The longitude lies within 180 degrees of fi0, so positions stay
// continuous across the 180th meridian.  A point farther from the centre's
// radius than the sphere of depth zz allows prints " problem in DECSF:" with
// the point, waits for one line on the wait input (end of input stops the
// program with a read error) and is then taken at the horizon of that
// sphere.
void decsf(float x, float y, float zz, float fi0, float tet0, float& fi, float& tet, float& h);

// Frame z (km) of a local-frame point to its depth below the sphere (km)
// when key_flat1 = 2; any other key returns z.
float sph_flat(int key_flat1, float x, float y, float z);

// Depth below the sphere (km) to the frame z (km) at local (x, y) when
// key_flat1 = 2; any other key returns depth.  A horizontal distance beyond
// the sphere of that depth is taken at its horizon (frame z 6371).
float flat_sph(int key_flat1, float x, float y, float depth);

// decsf's wait reads its line through wait_for_enter() (console.hpp), whose
// stream a test sets with set_wait_input().
