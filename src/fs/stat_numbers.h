// Device and inode numbers, kept at the full width of struct stat's fields.
#ifndef BANDREC_FS_STAT_NUMBERS_H
#define BANDREC_FS_STAT_NUMBERS_H

#include <stdint.h>
#include <sys/stat.h>

#include <type_traits>

namespace bandrec {

// On 32-bit bionic dev_t and ino_t are 32 bits wide while struct stat's st_dev and st_ino are
// 64: a copy into either drops the high bits, and a later comparison can take another folder for
// the one opened. These types convert from and to no integer, so that a store into a narrower
// type fails to build on every target, not only where the widths differ: a number comes from
// deviceOf() or inodeOf() and is compared with its own kind only.
enum class DeviceNumber : uint64_t {};
enum class InodeNumber : uint64_t {};

static_assert(std::is_unsigned_v<decltype(stat::st_dev)> &&
                      sizeof(DeviceNumber) >= sizeof(stat::st_dev),
              "a device number is narrower than struct stat's st_dev");
static_assert(std::is_unsigned_v<decltype(stat::st_ino)> &&
                      sizeof(InodeNumber) >= sizeof(stat::st_ino),
              "an inode number is narrower than struct stat's st_ino");

// Brace initialisation refuses a narrowing conversion, so these also fail to build where
// the fields were wider.
inline DeviceNumber deviceOf(const struct stat& st) {
    return DeviceNumber{st.st_dev};
}
inline InodeNumber inodeOf(const struct stat& st) {
    return InodeNumber{st.st_ino};
}

}  // namespace bandrec

#endif  // BANDREC_FS_STAT_NUMBERS_H
