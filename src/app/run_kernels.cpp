/*
 * Chooses the portable kernels only when QUARNEL_PORTABLE is exactly "1"; "0" or "true" changes
 * nothing.
 */
#include "app/run_kernels.h"

#include <cstdlib>
#include <cstring>

cpu_features run_kernels()
{
    const char *portable = std::getenv("QUARNEL_PORTABLE");
    return portable != nullptr && std::strcmp(portable, "1") == 0 ? portable_features() : machine_features();
}
