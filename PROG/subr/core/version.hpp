// The suite's version (the project version of the build), written into the
// exchange files that leave the suite so that a reader can tell which
// release made them.
#pragma once

extern const char* const suite_version;
