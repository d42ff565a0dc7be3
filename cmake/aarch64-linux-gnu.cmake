# Cross-compiles quarnel and its unit tests for aarch64 Linux with Debian's
# g++-aarch64-linux-gnu, run under qemu-aarch64-static:
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(quarnel_cross_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
