// LSQR after Paige and Saunders (1982): Golub-Kahan bidiagonalisation of a
// sparse matrix with plane rotations, run for a fixed number of iterations
// from x = 0, in single precision, with no damping and no stopping test.
// Callers regularise by appending rows.
//
// Row-compressed sparse system: ncol[i] entries for row i (0 allowed); the
// values aaa and their column numbers ncolrow (1..n) row after row, no row
// pointers; one right-hand side value per row.  Vectors are held by the
// caller; the routines allocate nothing and walk the arrays in order.
#pragma once

#include <span>

// Euclidean norm s of x, summed in index order; then x(i) = x(i) * (1/s).
// A zero norm leaves x as it is (it is the zero vector).  Returns s.
float normlz(int n, std::span<float> x);

// v = v + A^T u, row by row and entry by entry in stored order.
void atupv(int m, int n, std::span<const float> u, std::span<float> v, int nz, std::span<const float> aaa,
           std::span<const int> ncolrow, std::span<const int> ncol);

// u = u + A v, row by row and entry by entry in stored order.
void avpu(int m, int n, std::span<float> u, std::span<const float> v, int nz, std::span<const float> aaa,
          std::span<const int> ncolrow, std::span<const int> ncol);

// Least-squares solution of A x = u after exactly itmax iterations (fewer
// when a norm becomes exactly zero, see lsqr.cpp).  A v and A^T u run on all
// cores, with the sums of atupv and avpu to the bit, so the solution does
// not depend on the number of threads.  For that a large system's entries
// are laid out anew in aaa and ncolrow during the solve (by blocks of rows
// and stripes of columns) and put back as they were before the return;
// beside the caller's arrays the solve holds an offset per row, a count per
// row and column stripe, and a copy of the rows whose column numbers fall.
// x, v, w have n elements, u has m; u, v and w are overwritten.
void pstomo(int m, int n, std::span<float> x, std::span<float> u, std::span<float> v, std::span<float> w, int itmax,
            int nz, std::span<float> aaa, std::span<int> ncolrow, std::span<const int> ncol);
