# Cross-compiles quarnel and its unit tests for s390x Linux with Debian's
# g++-s390x-linux-gnu, linked statically so that qemu-s390x-static runs them
# with no sysroot:
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# CTest, and the discovery of the GoogleTest cases, run the binaries here.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static)
