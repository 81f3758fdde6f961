// Template body of window_search (included by location.hpp).
#include "geometry/frame.hpp"
#include "geometry/topo.hpp"

template <class Goal>
bool window_search(Goal&& goal, float& xmin, float& ymin, float& zmin, const search_rules& rules) {
    static thread_local evaluated_offsets kodes;
    const locate_t& l = locate;
    for (int iter = 1; iter <= l.niter_loc; ++iter) {
        goal_limits.res_loc1 = l.res_it1(iter);
        goal_limits.res_loc2 = l.res_it2(iter);
        const float dx_loc = l.dx_it(iter), dy_loc = l.dy_it(iter), dz_loc = l.dz_it(iter);
        float amax = goal(xmin, ymin, zmin);
        kodes.reset();
        int ixmin1 = 0, iymin1 = 0, izmin1 = 0;
        while (true) {
            int bx = ixmin1, by = iymin1, bz = izmin1;
            bool better = false;
            for (int ix = ixmin1 - 2; ix <= ixmin1 + 2; ++ix)
                for (int iy = iymin1 - 2; iy <= iymin1 + 2; ++iy) {
                    const float x = xmin + static_cast<float>(ix) * dx_loc;
                    const float y = ymin + static_cast<float>(iy) * dy_loc;
                    float zmax = 0.0f, zsurf = 0.0f;
                    auto find_limits = [&] {
                        float fi, tet, h;
                        decsf(x, y, 0.0f, center.fi0, center.tet0, fi, tet, h);
                        zmax = z_lim(fi, tet);
                        zsurf = h_lim(fi, tet);
                    };
                    if (rules.limits_per_epicentre) find_limits();
                    for (int iz = izmin1 - 2; iz <= izmin1 + 2; ++iz) {
                        if (kodes.contains(ix, iy, iz)) continue;
                        const float z = zmin + static_cast<float>(iz) * dz_loc;
                        if (!rules.limits_per_epicentre) find_limits();
                        if (z > zmax || zsurf > z) continue;
                        float ank = goal(x, y, z);
                        kodes.add(ix, iy, iz);
                        if (rules.max_evaluated > 0 && kodes.size() > rules.max_evaluated) return false;
                        if (ank > amax && (!rules.centre_distance_test || std::sqrt(x * x + y * y) <= l.dist_source)) {
                            amax = ank;
                            bx = ix, by = iy, bz = iz;
                            better = true;
                        }
                    }
                }
            if (!better) break;
            ixmin1 = bx, iymin1 = by, izmin1 = bz;
        }
        xmin = xmin + static_cast<float>(ixmin1) * dx_loc;
        ymin = ymin + static_cast<float>(iymin1) * dy_loc;
        zmin = zmin + static_cast<float>(izmin1) * dz_loc;
    }
    return true;
}
