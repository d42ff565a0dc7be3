# The common half of the Linux cross toolchains: quarnel_cross_arch names the
# target (aarch64, s390x), whose Debian cross compiler and qemu-user
# emulator are used. Linked statically, so that qemu needs no sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${quarnel_cross_arch})
set(CMAKE_CXX_COMPILER ${quarnel_cross_arch}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${quarnel_cross_arch}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# CTest, and the discovery of the GoogleTest cases, run the binaries here.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${quarnel_cross_arch}-static)
