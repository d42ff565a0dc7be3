# Cross-compiles quarnel and its unit tests for s390x Linux with Debian's
# g++-s390x-linux-gnu, run under qemu-s390x-static:
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(quarnel_cross_arch s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
