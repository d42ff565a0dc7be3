#pragma once
// The kernels a test holds to each other in one build: all that this
// machine has of the build's, and each smaller choice down to the portable
// ones alone, which machines without the vector instructions take.
#include <string>
#include <vector>

#include "common/cpu_features.h"

inline std::vector<cpu_features> kernel_choices()
{
    std::vector<cpu_features> choices;
    cpu_features cpu = machine_features();
    for (;;) {
        choices.push_back(cpu);
        if (cpu.avx2)
            cpu.avx2 = false;
        else if (cpu.sse41)
            cpu.sse41 = false;
        else if (cpu.sse2)
            cpu.sse2 = false;
        else
            return choices;
    }
}

inline std::string kernel_name(cpu_features cpu)
{
    return cpu.avx2 ? "AVX2 kernels" : cpu.sse41 ? "SSE4.1 kernels" : cpu.sse2 ? "SSE2 kernels" : "portable kernels";
}
