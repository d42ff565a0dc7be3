#pragma once
// The kernels a test holds to each other in one build: the build's own
// and, where it has vector kernels, the portable ones, which machines
// without them take.
#include <string>
#include <vector>

#include "common/cpu_features.h"

inline std::vector<cpu_features> kernel_choices()
{
    std::vector<cpu_features> choices{built_in_features()};
    if (built_in_features().sse2)
        choices.push_back(portable_features());
    return choices;
}

inline std::string kernel_name(cpu_features cpu) { return cpu.sse2 ? "SSE2 kernels" : "portable kernels"; }
