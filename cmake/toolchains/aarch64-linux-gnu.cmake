# arm64: 64-bit ARM, as most Android devices.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BANDREC_TRIPLE aarch64-linux-gnu)
set(BANDREC_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
