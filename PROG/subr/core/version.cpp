/*
 * Defines the suite's version string; the included extern declaration gives this const external
 * linkage.
 */
#include "core/version.hpp"

const char* const suite_version = TOMO_VERSION;
