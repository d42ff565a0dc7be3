#include "common/cpu_features.h"

namespace {

cpu_features asked_features()
{
    cpu_features cpu = built_in_features();
#if defined(QUARNEL_SPANS)
    // The compiler's own probe, which for AVX2 also asks whether the
    // system saves the wide registers.
    __builtin_cpu_init();
    cpu.sse41 = __builtin_cpu_supports("sse4.1") != 0;
#endif
#if defined(QUARNEL_AVX2)
    cpu.avx2 = cpu.sse41 && __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
               __builtin_cpu_supports("bmi2") != 0;
#endif
    return cpu;
}

}  // namespace

cpu_features machine_features()
{
    static const cpu_features cpu = asked_features();
    return cpu;
}
