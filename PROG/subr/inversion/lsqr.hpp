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

#include <cstddef>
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
// not depend on the number of threads nor on the layout chosen for them.
// A large system gets the layout that pays for it (lsqr_layout_for): its
// entries laid out anew in aaa and ncolrow during the solve (by blocks of
// rows and stripes of columns) and put back as they were before the return,
// also when the solve ends in an exception (a failed allocation leaves them
// untouched); or a copy of its entries by columns beside the caller's
// arrays.  x, v, w have n elements, u has m; u, v and w are overwritten.
void pstomo(int m, int n, std::span<float> x, std::span<float> u, std::span<float> v, std::span<float> w, int itmax,
            int nz, std::span<float> aaa, std::span<int> ncolrow, std::span<const int> ncol);

// How pstomo multiplies a system on `threads` threads:
// - rows: row by row in one thread (a small system, or one thread);
// - tiled: the caller's arrays laid out by blocks of rows and stripes of
//   columns, for rows whose columns come in bands (as the inversion builds
//   them); beside them a count per row and stripe and a copy of the rows
//   whose columns fall from one stripe to an earlier one;
// - columns: a copy of the entries by columns (8 bytes an entry), for
//   columns spread over the rows, where the tiled layout's runs would be
//   short and most rows copied aside.
// The choice is made from the system alone (see lsqr.cpp): the same system
// on the same thread count always gets the same layout.
enum class lsqr_layout { rows, tiled, columns };
lsqr_layout lsqr_layout_for(int m, int n, std::span<const int> ncolrow, std::span<const int> ncol,
                            std::size_t threads);

// For tests of a failed allocation: check(bytes) is called before each
// buffer that the solve makes beside the caller's arrays, and a
// std::bad_alloc thrown by it stands for that allocation's failure.
// nullptr (the default) calls nothing.
void set_lsqr_allocation_check(void (*check)(std::size_t bytes));
