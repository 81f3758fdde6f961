// Physical and unit constants of the whole system, side by side, each with
// its unit and its users.  Several quantities appear in more than one float
// value (a literal, a product of two literals, or a product taken in a
// different order at run time): each value is kept where the outputs of the
// programs depend on it bit for bit, and they must not be unified, since
// that would change the last digits of distances, and so which picks,
// events and cells pass a limit.
#pragma once

// Radius of the sphere of the whole system (km): the local frame (sfdec,
// decsf, flat_sph, sph_flat), the reference table's shells (make_shells,
// reftrace), epic_dist, and trigon.rz.
constexpr float earth_radius = 6371.0f;

// Degrees to radians (rad/degree): trigon.per, used by the frame, epic_dist,
// the table, the anomaly rotation and the map aspect (cos of the latitude in
// initialize_figure and map_width_pixels).
constexpr float rad_per_degree = 0.017453292f;

// pi as the single-precision value of trigon.pi.
constexpr float pi_float = 3.1415927f;

// Kilometres per degree of arc, in three forms that differ in the last bits:
// - km_per_degree_table (111.1949 km/degree, a literal): seed_by_lookup keeps
//   the picks whose epicentral distance lies within the reference table's
//   distmax; this value decides which picks reach the location.
// - km_per_degree (the float product rad_per_degree * earth_radius, rounded
//   once): inspect_catalogue's distance lists.
// - propose_defaults multiplies the distance in degrees by trigon.per and
//   then by trigon.rz (two roundings) for its distance statistics, which
//   set the proposed distance limits; it keeps that order.
constexpr float km_per_degree_table = 111.1949f;
constexpr float km_per_degree = rad_per_degree * earth_radius;

// P and S velocity given to the centre of the Earth (radius 0) below the
// deepest node of the reference model (km/s): make_shells.
constexpr float centre_velocity = 15.0f;
