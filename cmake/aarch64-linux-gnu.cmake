# Cross-compiles quarnel and its unit tests for aarch64 Linux with Debian's
# g++-aarch64-linux-gnu, linked statically so that qemu-aarch64-static runs them
# with no sysroot:
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# CTest, and the discovery of the GoogleTest cases, run the binaries here.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
