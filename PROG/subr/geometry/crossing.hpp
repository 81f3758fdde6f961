// Point-in-outline test by counting crossings: the outline's edges that lie
// on the line through the point parallel to the second axis, at or beyond the
// point in that axis (north of it on a map, below it in a section), are
// counted; the point is inside when the count is odd.  A vertex on that line
// where the outline crosses it is counted once, one where the outline only
// touches it and turns back is not.  Equality is exact single-precision
// equality, which fixes the behaviour on edges and vertices: a point on an
// edge of greater second coordinate is inside, on the opposite edge or on a
// side parallel to the second axis outside; at the first vertex of an
// outline whose closing edge is parallel to the second axis, the first edge
// is counted (so the unit square's corner (0, 0) is inside).
#pragma once

// Number of crossings of the point (p, q) with the outline of vertices
// k = 1..n, whose first coordinates are pk(k) and second coordinates qk(k);
// vertex n must repeat vertex 1 (edges run only between consecutive
// vertices).  pk and qk are callables taking a 1-based vertex number.
template <class P, class Q>
int crossing_count(float p, float q, int n, const P& pk, const Q& qk) {
    int c = 0;
    for (int k = 2; k <= n; ++k) {
        const float p1 = pk(k - 1), q1 = qk(k - 1);
        const float p2 = pk(k), q2 = qk(k);
        if (p1 == p2) continue;                   // parallel to the second axis, or of zero length
        if ((p - p1) * (p - p2) > 0.0f) continue;  // the line misses the edge's span
        if (p == p1) {
            // The line passes through the edge's first vertex: find the
            // nearest earlier vertex off the line to tell a crossing from a
            // touch.  Without one (always for the first edge) the vertex
            // before the closing one stands in, untested.
            float p0 = pk(n - 1);
            bool found = false;
            for (int m = k - 2; m >= 1; --m) {
                if (pk(m) != p1) {
                    p0 = pk(m);
                    found = true;
                    break;
                }
            }
            // When the stand-in lies on the line as well, it cannot tell a
            // crossing from a touch, and the edge would be counted for every
            // point of the line on this side of the vertex, however far from
            // the outline.  For such points the search goes on backward,
            // round the closing vertex, to the nearest vertex off the line.
            // The vertex itself (q = q1) keeps the stand-in's answer.
            if (!found && p0 == p1 && q < q1) {
                for (int m = n - 2; m >= k; --m) {
                    if (pk(m) != p1) {
                        p0 = pk(m);
                        break;
                    }
                }
            }
            if ((p0 - p1) * (p2 - p1) > 0.0f) continue;  // touches and turns back
        }
        if (p == p2) continue;  // counted, if at all, by the edge that starts there
        const float t = q1 + (p - p1) * ((q2 - q1) / (p2 - p1));
        if (q > t) continue;
        ++c;
    }
    return c;
}

// Whether the point (p, q) lies inside the closed outline of n vertices
// given as arrays indexed from 0.
inline bool crossing_inside(float p, float q, int n, const float* pv, const float* qv) {
    auto pk = [pv](int k) { return pv[k - 1]; };
    auto qk = [qv](int k) { return qv[k - 1]; };
    return crossing_count(p, q, n, pk, qk) % 2 == 1;
}
