# armhf: 32-bit ARM, as older Android devices.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BANDREC_TRIPLE arm-linux-gnueabihf)
set(BANDREC_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
