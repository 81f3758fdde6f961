/*
 * Turns an export model in memory into a NetCDF-4 file and reads such a file back. Both directions
 * go through a small helper struct that holds the library's file id and passes library statuses to
 * one check, so that a failing call ends in a message with the library's reason. The writer
 * defines dimensions, variables and attributes first, then puts the values, then closes the file
 * itself to see the status. The reader finds the kind of axes from the file, takes the array sizes
 * from its dimensions and asks for the names the writer used, so a name changed on one side must
 * be changed on the other.
 */
#include "figures/model_netcdf.hpp"

#include <netcdf.h>

#include <cstddef>

#include <cerrno>

#include "io/console.hpp"
#include "io/fresh_files.hpp"
#include "io/program_end.hpp"

namespace {

// Compression of the value variables: byte shuffle and zlib level 4, a
// common balance of size and speed; lossless, so values read back exactly.
constexpr int deflate_level = 4;

// Holds a reference to the caller's string, which must outlive the writer. Messages name this
// output, not the temporary path that is really being written.
struct writer {
    const std::string& shown;  // the output the file is written for
    int id = -1;
    void check(int status) const {
        if (status != NC_NOERR) stop_program(" cannot write file " + shown + ": " + nc_strerror(status));
    }
    // The length goes to the library without a terminating zero, so the stored attribute is
    // exactly the text, and the reader can size its string from the attribute length alone.
    // NC_GLOBAL as `var` makes it an attribute of the file.
    void text(int var, const char* name, const std::string& value) const {
        check(nc_put_att_text(id, var, name, value.size(), value.c_str()));
    }
    void floats(int var, const char* name, const std::vector<float>& v) const {
        check(nc_put_att_float(id, var, name, NC_FLOAT, v.size(), v.data()));
    }
    void one_float(int var, const char* name, float v) const { check(nc_put_att_float(id, var, name, NC_FLOAT, 1, &v)); }
    void one_int(int var, const char* name, int v) const { check(nc_put_att_int(id, var, name, NC_INT, 1, &v)); }
};

// The counterpart of the writer for input: a failing status becomes a read error on `path`, with
// `what` naming the item being looked for.
struct reader {
    const std::string& path;
    int id = -1;
    void check(int status, const std::string& what) const {
        if (status != NC_NOERR) read_error(path, 0, what + ": " + nc_strerror(status));
    }
    int var(const char* name) const {
        int v = -1;
        check(nc_inq_varid(id, name, &v), std::string("variable ") + name);
        return v;
    }
    // The library fills a caller's buffer without knowing its size, so the getters below ask for
    // the length first.
    size_t att_len(int v, const char* name) const {
        size_t n = 0;
        check(nc_inq_attlen(id, v, name, &n), std::string("attribute ") + name);
        return n;
    }
    std::string text(int v, const char* name) const {
        std::string s(att_len(v, name), ' ');
        check(nc_get_att_text(id, v, name, s.data()), std::string("attribute ") + name);
        return s;
    }
    std::vector<float> floats(int v, const char* name) const {
        std::vector<float> out(att_len(v, name));
        check(nc_get_att_float(id, v, name, out.data()), std::string("attribute ") + name);
        return out;
    }
    // Reads through floats(), whose buffer fits whatever length the file has, and only then
    // insists on one value. An attribute of three values is thus reported instead of overrunning a
    // single float.
    float one_float(int v, const char* name) const {
        const std::vector<float> f = floats(v, name);
        if (f.size() != 1) read_error(path, 0, std::string("attribute ") + name + " should hold one value");
        return f[0];
    }
    int one_int(int v, const char* name) const {
        int i = 0;
        // The length is tested before the read because the target is one int: the library would
        // store as many values as the attribute holds.
        if (att_len(v, name) != 1) read_error(path, 0, std::string("attribute ") + name + " should hold one value");
        check(nc_get_att_int(id, v, name, &i), std::string("attribute ") + name);
        return i;
    }
    // n must be the number of values in the variable, since the whole variable is read into the
    // buffer. The callers take it from the dimension lengths.
    std::vector<float> values(const char* name, size_t n) const {
        std::vector<float> out(n);
        check(nc_get_var_float(id, var(name), out.data()), std::string("values of ") + name);
        return out;
    }
};

// Closes an open file when it leaves scope (an id of -1: already closed).
struct closer {
    // A reference, not a copy: the writer's later change of its id to -1 is seen here and prevents
    // a second close.
    int& id;
    ~closer() {
        if (id >= 0) nc_close(id);
    }
};

// One row of the table of 3-D variables. `values` points into the caller's model, so no grid is
// copied; an empty vector there marks a phase without rays.
struct value_var {
    const char* name;
    const std::vector<float>* values;
    const char* long_name;
    const char* units;
    std::string comment;
};

}  // namespace

void write_model_netcdf(const std::string& path, const model_netcdf& m, const std::string& shown) {
    writer w{shown};
    // Made afresh at its own name: what stands there is removed (a link
    // itself, never its target), and the library is asked to create the
    // file exclusively, which it does with O_CREAT | O_EXCL: a name put back
    // meanwhile, a link even dangling, makes the creation fail rather than
    // be written through.
    if (const int err = remove_stale_name(path); err != 0) stop_with_reason(" cannot create file " + shown, err);
    const int created = nc_create(path.c_str(), NC_NETCDF4 | NC_NOCLOBBER, &w.id);
    // The library's own code for an existing file is translated to the system's EEXIST, so that
    // the message gives the system's reason. Other creation failures go through check() with the
    // library's text.
    if (created == NC_EEXIST) stop_with_reason(" cannot create file " + shown, EEXIST);
    w.check(created);
    // The file is closed whatever happens below, so that a stop leaves no
    // open handle on the temporary file that the caller removes.
    const closer close_at_end{w.id};

    // The same pair of names serves for the dimensions and for their axis variables. The reader
    // tells the two kinds of file apart by the presence of "longitude".
    const char* xname = m.geographic ? "longitude" : "x";
    const char* yname = m.geographic ? "latitude" : "y";
    int dz = 0, dy = 0, dx = 0;
    w.check(nc_def_dim(w.id, "depth", m.depth.size(), &dz));
    w.check(nc_def_dim(w.id, yname, m.y.size(), &dy));
    w.check(nc_def_dim(w.id, xname, m.x.size(), &dx));

    int vx = 0, vy = 0, vz = 0;
    // A one-dimensional variable with the name of its dimension is what NetCDF tools take as the
    // coordinate axis, hence the repeated names here and in the next two definitions.
    w.check(nc_def_var(w.id, "depth", NC_FLOAT, 1, &dz, &vz));
    w.check(nc_def_var(w.id, yname, NC_FLOAT, 1, &dy, &vy));
    w.check(nc_def_var(w.id, xname, NC_FLOAT, 1, &dx, &vx));
    w.text(vz, "standard_name", "depth");
    w.text(vz, "long_name", "depth below sea level");
    w.text(vz, "units", "km");
    w.text(vz, "axis", "Z");
    w.text(vz, "positive", "down");
    if (m.geographic) {
        w.text(vy, "standard_name", "latitude");
        w.text(vy, "long_name", "latitude");
        w.text(vy, "units", "degrees_north");
        w.text(vx, "standard_name", "longitude");
        w.text(vx, "long_name", "longitude");
        w.text(vx, "units", "degrees_east");
    } else {
        w.text(vy, "standard_name", "projection_y_coordinate");
        w.text(vy, "long_name", "distance north of the area centre");
        w.text(vy, "units", "km");
        w.text(vx, "standard_name", "projection_x_coordinate");
        w.text(vx, "long_name", "distance east of the area centre");
        w.text(vx, "units", "km");
    }
    w.text(vy, "axis", "Y");
    w.text(vx, "axis", "X");

    // The limit enters only the descriptive texts and an attribute. No value is masked here: the
    // caller's vectors must already hold the fill value where there is no data.
    const std::string limit = free_real(m.weight_limit);
    const std::string where_p = "no data (fill) where weight_p <= " + limit;
    const std::string where_s = "no data (fill) where weight_s <= " + limit;
    const value_var vars[] = {
        {"vp", &m.vp, "P-wave velocity", "km/s", "the reference velocity where weight_p <= " + limit},
        {"vs", &m.vs, "S-wave velocity", "km/s", "the reference velocity where weight_s <= " + limit},
        {"dvp", &m.dvp, "P-wave velocity anomaly, percent of the reference velocity", "percent", where_p},
        {"dvs", &m.dvs, "S-wave velocity anomaly, percent of the reference velocity", "percent", where_s},
        {"vpvs", &m.vpvs, "ratio of P to S velocity", "1", "no data (fill) unless both weights exceed " + limit},
        {"weight_p", &m.weight_p, "summed interpolation weight of the P node models of all grid orientations", "1",
         "the model holds P data where weight_p > " + limit + "; 0 above the surface"},
        {"weight_s", &m.weight_s, "summed interpolation weight of the S node models of all grid orientations", "1",
         "the model holds S data where weight_s > " + limit + "; 0 above the surface"},
    };
    // Slowest dimension first, so that x runs fastest as in the model's vectors. With 3 x values
    // and 2 y values, the point k = 1, j = 1, i = 2 is value (1 * 2 + 1) * 3 + 2 = 11.
    const int dims[3] = {dz, dy, dx};
    int ids[std::size(vars)];
    // ids[n] belongs to vars[n]; the loop that puts the values relies on this pairing.
    for (size_t n = 0; n < std::size(vars); ++n) {
        const value_var& v = vars[n];
        w.check(nc_def_var(w.id, v.name, NC_FLOAT, 3, dims, &ids[n]));
        // The two ones switch on shuffle and deflate. Compression and fill value have to be set
        // while the variable is being defined, before any values are put.
        w.check(nc_def_var_deflate(w.id, ids[n], 1, 1, deflate_level));
        // The 0 is the library's no_fill flag, so filling stays on. The fill value is passed by
        // address and must have the variable's type, here float.
        w.check(nc_def_var_fill(w.id, ids[n], 0, &model_netcdf_fill));
        w.text(ids[n], "long_name", v.long_name);
        w.text(ids[n], "units", v.units);
        std::string comment = v.comment;
        // Replaces the remark about the weight limit, which would mislead when the whole variable
        // is fill.
        if (v.values->empty()) comment = "the phase has no rays: no data";
        w.text(ids[n], "comment", comment);
    }
    w.text(NC_GLOBAL, "Conventions", "CF-1.8");
    w.text(NC_GLOBAL, "title", "3-D P and S velocity model of area " + m.area + ", model " + m.model +
                                   ", iteration " + std::to_string(m.iteration));
    w.text(NC_GLOBAL, "source", "local earthquake travel-time tomography, export_volume " + m.version);
    w.text(NC_GLOBAL, "area", m.area);
    w.text(NC_GLOBAL, "model", m.model);
    w.one_int(NC_GLOBAL, "iteration", m.iteration);
    w.text(NC_GLOBAL, "reference_model", m.reference_model);
    w.floats(NC_GLOBAL, "reference_model_depth_km", m.ref_depth);
    w.floats(NC_GLOBAL, "reference_model_vp_km_s", m.ref_vp);
    w.floats(NC_GLOBAL, "reference_model_vs_km_s", m.ref_vs);
    w.one_float(NC_GLOBAL, "area_center_longitude", m.center_lon);
    w.one_float(NC_GLOBAL, "area_center_latitude", m.center_lat);
    w.floats(NC_GLOBAL, "grid_orientations_degrees", m.orientations);
    w.one_int(NC_GLOBAL, "lsqr_iterations", m.lsqr_iterations);
    w.one_float(NC_GLOBAL, "smoothing_horizontal_p", m.smoothing_horizontal[0]);
    w.one_float(NC_GLOBAL, "smoothing_horizontal_s", m.smoothing_horizontal[1]);
    w.one_float(NC_GLOBAL, "smoothing_vertical_p", m.smoothing_vertical[0]);
    w.one_float(NC_GLOBAL, "smoothing_vertical_s", m.smoothing_vertical[1]);
    w.one_float(NC_GLOBAL, "damping_p", m.damping[0]);
    w.one_float(NC_GLOBAL, "damping_s", m.damping[1]);
    w.one_float(NC_GLOBAL, "interpolation_distance_km", m.interpolation_distance);
    w.one_float(NC_GLOBAL, "weight_limit", m.weight_limit);
    w.text(NC_GLOBAL, "program_version", m.version);
    // Ends the definitions; from here on only values are written.
    w.check(nc_enddef(w.id));

    w.check(nc_put_var_float(w.id, vz, m.depth.data()));
    w.check(nc_put_var_float(w.id, vy, m.y.data()));
    w.check(nc_put_var_float(w.id, vx, m.x.data()));
    const size_t count = m.x.size() * m.y.size() * m.depth.size();
    // A full grid of fill values, shared by the variables whose vector is empty.
    const std::vector<float> none(count, model_netcdf_fill);
    for (size_t n = 0; n < std::size(vars); ++n) {
        const std::vector<float>& v = vars[n].values->empty() ? none : *vars[n].values;
        // The library gets only a pointer and takes the length from the dimensions, so a shorter
        // vector would be read past its end. The sizes are compared first.
        if (v.size() != count)
            stop_program(" cannot write file " + shown + ": " + vars[n].name + " holds " + std::to_string(v.size()) +
                         " values where the grid has " + std::to_string(count));
        w.check(nc_put_var_float(w.id, ids[n], v.data()));
    }
    const int id = w.id;
    // The id is cleared before the close, so that the scope guard does not close the file again.
    // The close is done here because buffered data may reach the disk only now, and the guard
    // would drop a failure.
    w.id = -1;
    w.check(nc_close(id));
}

model_netcdf read_model_netcdf(const std::string& path) {
    reader r{path};
    r.check(nc_open(path.c_str(), NC_NOWRITE, &r.id), "cannot open as NetCDF");
    const closer close_at_end{r.id};

    model_netcdf m;
    int probe = -1;
    // A failing status is an answer here, not an error: without a variable "longitude" the axes
    // are taken to be x and y. If those are missing too, the dimension loop below reports it.
    m.geographic = nc_inq_varid(r.id, "longitude", &probe) == NC_NOERR;
    const char* xname = m.geographic ? "longitude" : "x";
    const char* yname = m.geographic ? "latitude" : "y";
    size_t n[3] = {0, 0, 0};
    const char* dim_names[3] = {"depth", yname, xname};
    // The lengths land in the order depth, y, x, and the reads below index n by that order.
    for (int d = 0; d < 3; ++d) {
        int dim = -1;
        r.check(nc_inq_dimid(r.id, dim_names[d], &dim), std::string("dimension ") + dim_names[d]);
        r.check(nc_inq_dimlen(r.id, dim, &n[d]), std::string("dimension ") + dim_names[d]);
    }
    m.depth = r.values("depth", n[0]);
    m.y = r.values(yname, n[1]);
    m.x = r.values(xname, n[2]);
    // Each of the seven value vectors comes back with this many values. A vector that was empty
    // when written therefore returns as a full grid of -999 and not as empty.
    const size_t count = n[0] * n[1] * n[2];
    m.vp = r.values("vp", count);
    m.vs = r.values("vs", count);
    m.dvp = r.values("dvp", count);
    m.dvs = r.values("dvs", count);
    m.vpvs = r.values("vpvs", count);
    m.weight_p = r.values("weight_p", count);
    m.weight_s = r.values("weight_s", count);

    m.area = r.text(NC_GLOBAL, "area");
    m.model = r.text(NC_GLOBAL, "model");
    m.iteration = r.one_int(NC_GLOBAL, "iteration");
    m.reference_model = r.text(NC_GLOBAL, "reference_model");
    // The three columns of the reference model are separate attributes, each read with its own
    // length.
    m.ref_depth = r.floats(NC_GLOBAL, "reference_model_depth_km");
    m.ref_vp = r.floats(NC_GLOBAL, "reference_model_vp_km_s");
    m.ref_vs = r.floats(NC_GLOBAL, "reference_model_vs_km_s");
    m.center_lon = r.one_float(NC_GLOBAL, "area_center_longitude");
    m.center_lat = r.one_float(NC_GLOBAL, "area_center_latitude");
    m.orientations = r.floats(NC_GLOBAL, "grid_orientations_degrees");
    m.lsqr_iterations = r.one_int(NC_GLOBAL, "lsqr_iterations");
    // Index 0 is P and index 1 is S, as in the writer; the same holds for the vertical smoothing
    // and the damping.
    m.smoothing_horizontal = {r.one_float(NC_GLOBAL, "smoothing_horizontal_p"),
                              r.one_float(NC_GLOBAL, "smoothing_horizontal_s")};
    m.smoothing_vertical = {r.one_float(NC_GLOBAL, "smoothing_vertical_p"), r.one_float(NC_GLOBAL, "smoothing_vertical_s")};
    m.damping = {r.one_float(NC_GLOBAL, "damping_p"), r.one_float(NC_GLOBAL, "damping_s")};
    m.interpolation_distance = r.one_float(NC_GLOBAL, "interpolation_distance_km");
    m.weight_limit = r.one_float(NC_GLOBAL, "weight_limit");
    m.version = r.text(NC_GLOBAL, "program_version");
    return m;
}
