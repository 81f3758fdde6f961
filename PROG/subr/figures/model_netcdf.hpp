// The exported 3-D model as a NetCDF-4 file following the CF conventions
// (version 1.8), for outside tools (xarray, GMT, ParaView): the values of the
// export grid of export_volume, on axes longitude, latitude and depth (km,
// positive down), or x and y in km for an area in km.  Writer and reader
// side by side; both go through the netCDF C library.
//
// Every variable is single precision over (depth, latitude, longitude),
// longitude fastest: the order of the grid files, so that value n of a grid
// file is value n of its variable.  A point without a value holds the
// no-data value -999 of the grid files, which is the variables' _FillValue.
#pragma once

#include <array>
#include <string>
#include <vector>

// Fill value of every variable: the no-data value of the grid files.
constexpr float model_netcdf_fill = -999.0f;

struct model_netcdf {
    bool geographic = true;        // axes longitude and latitude (degrees); false: x and y (km)
    std::vector<float> x, y;       // east and north axis (degrees, or km), increasing
    std::vector<float> depth;      // depth axis (km, positive down), increasing
    // Values at index (k * y.size() + j) * x.size() + i for depth k, north
    // j, east i; -999 where there is none.  An empty vector stands for a
    // phase without rays: written as all fill, read back as all -999.
    std::vector<float> vp, vs;     // absolute velocity (km/s); the reference velocity where no data
    std::vector<float> dvp, dvs;   // anomaly (percent of the reference velocity)
    std::vector<float> vpvs;       // Vp/Vs where both phases have data
    std::vector<float> weight_p, weight_s;  // summed weight of the orientations' node models
    float weight_limit = 0.0f;     // summed weight above which a point holds data

    // Global attributes.
    std::string area, model;
    int iteration = 0;
    std::string reference_model;             // the reference model file
    std::vector<float> ref_depth, ref_vp, ref_vs;  // its records: depth (km), Vp, Vs (km/s)
    float center_lon = 0.0f, center_lat = 0.0f;   // centre of the area's km frame (degrees)
    std::vector<float> orientations;         // grid orientations (degrees)
    int lsqr_iterations = 0;
    std::array<float, 2> smoothing_horizontal{}, smoothing_vertical{}, damping{};  // P, S
    float interpolation_distance = 0.0f;     // reach of the node models (km)
    std::string version;                     // the suite's version
};

// Writes m to path (NetCDF-4, compressed), the temporary name of the output
// `shown`.  The file is made afresh, as every output of the suite: whatever
// stands at path but a folder (a stale file of a killed run, a link, a hard
// link to another file) is removed, the name and never what it leads to,
// and the file is created exclusively, so that nothing is ever written
// through a link.  A value vector whose size is not x.size() * y.size() *
// depth.size() (nor 0) is a fault of the caller.  A failure stops the
// program with " cannot create file <shown>: <the system's reason>" when the
// file cannot be made (a folder at path: "Is a directory") and " cannot
// write file <shown>: <the library's reason>" when the library fails.
void write_model_netcdf(const std::string& path, const model_netcdf& m, const std::string& shown);

// Reads a file written by write_model_netcdf.  A file that cannot be opened
// or lacks a dimension, variable or attribute that the writer puts there is
// a read error naming the file and what is missing.
model_netcdf read_model_netcdf(const std::string& path);
