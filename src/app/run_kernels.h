#pragma once
// Which kernels a run uses, chosen once at its start.
#include "common/cpu_features.h"

/// The build's kernels that this machine has, or the portable ones alone
/// when the environment holds QUARNEL_PORTABLE=1: the same bytes either
/// way, so that one build can run the portable path end to end, as machines
/// without the vector instructions do.
cpu_features run_kernels();
