// LSQR after Paige and Saunders (1982), ACM TOMS 8, 43-71: the recurrences
// of their Algorithm LSQR with x0 = 0 and without the norm estimates that
// serve only their stopping tests, since the iteration count is fixed.
// All arithmetic is single precision and in the stated order, so that the
// solution does not depend on the compiler.
#include "inversion/lsqr.hpp"

#include <cassert>
#include <cmath>

float normlz(int n, std::span<float> x) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum = sum + x[i] * x[i];
    const float s = std::sqrt(sum);
    // A zero norm is never divided by: the vector is zero and stays so.
    if (s == 0.0f) return s;
    const float r = 1.0f / s;
    for (int i = 0; i < n; ++i) x[i] = x[i] * r;
    return s;
}

void atupv(int m, [[maybe_unused]] int n, std::span<const float> u, std::span<float> v, [[maybe_unused]] int nz,
           std::span<const float> aaa, std::span<const int> ncolrow, std::span<const int> ncol) {
    const float* a = aaa.data();
    const int* c = ncolrow.data();
    float* vv = v.data() - 1;  // column numbers count from 1
    int k = 0;
    for (int i = 0; i < m; ++i) {
        const float ui = u[i];
        const int end = k + ncol[i];
        assert(end <= nz);
        for (; k < end; ++k) {
            assert(c[k] >= 1 && c[k] <= n);
            vv[c[k]] = vv[c[k]] + a[k] * ui;
        }
    }
}

void avpu(int m, [[maybe_unused]] int n, std::span<float> u, std::span<const float> v, [[maybe_unused]] int nz,
          std::span<const float> aaa, std::span<const int> ncolrow, std::span<const int> ncol) {
    const float* a = aaa.data();
    const int* c = ncolrow.data();
    const float* vv = v.data() - 1;
    int k = 0;
    for (int i = 0; i < m; ++i) {
        // Accumulating in a local keeps the order of the additions.
        float ui = u[i];
        const int end = k + ncol[i];
        assert(end <= nz);
        for (; k < end; ++k) {
            assert(c[k] >= 1 && c[k] <= n);
            ui = ui + a[k] * vv[c[k]];
        }
        u[i] = ui;
    }
}

// A norm that is exactly zero means the bidiagonalisation has ended: before
// the first iteration the solution is x = 0 (zero right-hand side, or one
// orthogonal to every column); inside an iteration its vector stays
// unscaled, the iteration finishes its rotation and its update of x, and
// the iterations stop there (2x = 6 gives x = 3 after one iteration).
void pstomo(int m, int n, std::span<float> x, std::span<float> u, std::span<float> v, std::span<float> w, int itmax,
            int nz, std::span<const float> aaa, std::span<const int> ncolrow, std::span<const int> ncol) {
    for (int i = 0; i < n; ++i) {
        x[i] = 0.0f;
        v[i] = 0.0f;
    }
    float beta = normlz(m, u);
    if (beta == 0.0f) return;
    atupv(m, n, u, v, nz, aaa, ncolrow, ncol);
    float alfa = normlz(n, v);
    if (alfa == 0.0f) return;

    float rhobar = alfa;
    float phibar = beta;
    for (int i = 0; i < n; ++i) w[i] = v[i];

    for (int iter = 1; iter <= itmax; ++iter) {
        const float ma = -alfa;
        for (int i = 0; i < m; ++i) u[i] = ma * u[i];
        avpu(m, n, u, v, nz, aaa, ncolrow, ncol);
        beta = normlz(m, u);

        const float mb = -beta;
        for (int i = 0; i < n; ++i) v[i] = mb * v[i];
        atupv(m, n, u, v, nz, aaa, ncolrow, ncol);
        alfa = normlz(n, v);

        const float rho = std::sqrt(beta * beta + rhobar * rhobar);
        // rho is positive unless both squares underflow: nothing to rotate.
        if (!(rho > 0.0f)) return;
        const float c = rhobar / rho;
        const float s = beta / rho;
        const float teta = s * alfa;
        rhobar = -(c * alfa);
        const float phi = c * phibar;
        phibar = phibar * s;

        const float t1 = phi / rho;
        const float t2 = -(teta / rho);
        for (int i = 0; i < n; ++i) {
            x[i] = x[i] + t1 * w[i];
            w[i] = v[i] + t2 * w[i];
        }
        if (beta == 0.0f || alfa == 0.0f) return;
    }
}
