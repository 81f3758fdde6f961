// The start of worker threads lives in the platform layer
// (platform/threads.hpp); this name is kept for the files that include it.
#pragma once

#include "platform/threads.hpp"
