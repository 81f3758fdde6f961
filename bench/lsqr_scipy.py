#!/usr/bin/python3
"""Times SciPy's lsqr (float64, as SciPy computes) on the system that
bench_lsqr wrote (TOMO_LSQR_DUMP), for a fixed number of iterations with its
stopping tests switched off, and prints iterations per second."""
import sys
import time

import numpy as np
from scipy.sparse import csr_matrix
from scipy.sparse.linalg import lsqr

path = sys.argv[1]
iters = int(sys.argv[2]) if len(sys.argv) > 2 else 10
with open(path, "rb") as f:
    m, n, nz = np.fromfile(f, dtype=np.int32, count=3)
    ncol = np.fromfile(f, dtype=np.int32, count=m)
    cols = np.fromfile(f, dtype=np.int32, count=nz) - 1
    vals = np.fromfile(f, dtype=np.float32, count=nz)
    rhs = np.fromfile(f, dtype=np.float32, count=m)
indptr = np.concatenate(([0], np.cumsum(ncol, dtype=np.int64)))
a = csr_matrix((vals.astype(np.float64), cols, indptr), shape=(m, n))
b = rhs.astype(np.float64)
best = None
for _ in range(5):
    t0 = time.perf_counter()
    r = lsqr(a, b, atol=0.0, btol=0.0, conlim=0.0, iter_lim=iters)
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)
print(f"scipy lsqr float64: {r[2]} iterations in {best * 1e3:.1f} ms: {r[2] / best:.1f} iterations/s")
