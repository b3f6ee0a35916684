# Cross build with Debian's cross compiler for BANDREC_TRIPLE against its cross sysroot; the
# tests run under qemu user-mode emulation (BANDREC_QEMU) on the target's multiarch runtime
# (libc6, libstdc++6 and liblog of that architecture, which android-liblog-dev:<arch> brings).
# Included by the toolchain files.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${BANDREC_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BANDREC_TRIPLE}-g++)
set(BANDREC_SYSROOT /usr/${BANDREC_TRIPLE})

set(CMAKE_FIND_ROOT_PATH ${BANDREC_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Not the sysroot as qemu's -L: its loader would fall back to the multiarch libc in
# /lib/${BANDREC_TRIPLE}, another build of glibc than its own, and hang at the first fork or
# thread. The multiarch loader and libc belong together.
set(CMAKE_CROSSCOMPILING_EMULATOR ${BANDREC_QEMU} -L /)
