#pragma once
// The vector instructions the fast kernels may use. Two things decide it,
// each once. The build: the SSE2 kernels are built in where the compiler
// targets SSE2 (every x86-64), unless QUARNEL_PORTABLE asks for a build
// without them, and beside them, on x86 with GCC or Clang, the SSE4.1 and
// AVX2 span kernels, each built for its instructions alone; the portable
// kernels are always there, for the machines without SSE2. The run: a
// cpu_features value made once at its start, which the layers are handed
// down and which picks a kernel per call of a block reader or a row
// filter, never per number or byte; a run may take fewer kernels than the
// machine has (the portable ones alone, say), so that one build can hold
// them all to each other.
//
// The SSE2 kernels need no asking: a build with them is a build for
// machines with SSE2, the compiler's own code included. Whether the
// processor has SSE4.1, and AVX2 with BMI1 and BMI2 (which every processor
// with AVX2 has had), is asked here, once (machine_features).
#if defined(__SSE2__) && !defined(QUARNEL_PORTABLE)
#define QUARNEL_SSE2 1
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUARNEL_SPANS 1
// Not on Windows, where GCC cannot align the stack for the 32-byte
// registers it may spill there.
#if !defined(_WIN32)
#define QUARNEL_AVX2 1
#endif
#endif
#endif

struct cpu_features {
    bool sse2 = false;   // the SSE2 kernels
    bool sse41 = false;  // the SSE4.1 span kernels
    bool avx2 = false;   // its AVX2 span kernel, which also takes BMI1 and BMI2
};

/// The kernels this build holds that every machine it runs on has.
constexpr cpu_features built_in_features()
{
    cpu_features cpu;
#if defined(QUARNEL_SSE2)
    cpu.sse2 = true;
#endif
    return cpu;
}

/// The kernels this build holds that this machine has, asked once.
cpu_features machine_features();

/// The portable kernels alone.
constexpr cpu_features portable_features() { return cpu_features{}; }
