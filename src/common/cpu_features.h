#pragma once
// The vector instructions the fast kernels may use. Two things decide it,
// each once. The build: the SSE2 kernels are built in where the compiler
// targets SSE2 (every x86-64), unless QUARNEL_PORTABLE asks for a build
// without them; the portable kernels are always there, for the machines
// without SSE2. The run: a cpu_features value made once at its start,
// which the layers are handed down and which picks a kernel per call of a
// block reader or a row filter, never per number or byte; a run may take
// the portable kernels in a build that has both, so that one build can
// hold the two to each other.
//
// Nothing is asked of the processor while running: a build with the SSE2
// kernels is a build for machines with SSE2, the compiler's own code
// included. A kernel for instructions beyond those the compiler targets
// would be probed for here.
#if defined(__SSE2__) && !defined(QUARNEL_PORTABLE)
#define QUARNEL_SSE2 1
#endif

struct cpu_features {
    bool sse2 = false;  // the SSE2 kernels
};

/// The kernels this build holds, all of which this machine runs.
constexpr cpu_features built_in_features()
{
    cpu_features cpu;
#if defined(QUARNEL_SSE2)
    cpu.sse2 = true;
#endif
    return cpu;
}

/// The portable kernels alone.
constexpr cpu_features portable_features() { return cpu_features{}; }
