// The tree beneath a log root as it lies on disk, walked once without following any link, each
// folder's listing handed on while the folder is open.
#ifndef BANDREC_TOOLS_CHECK_LAYOUT_WALK_H
#define BANDREC_TOOLS_CHECK_LAYOUT_WALK_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_context.h"

namespace bandrec::tools {

// One entry of a folder's listing.
struct ListedEntry {
    std::string_view name;  // held by the listing, followed by a NUL
    uint64_t ino;           // as the listing gives it
    unsigned char type;  // DT_* as the listing gives it, or as its status tells where it gives none
};

// The entries of one folder's listing, their names held together.
class FolderListing {
  public:
    void add(std::string_view name, uint64_t ino, unsigned char type);
    const std::vector<ListedEntry>& entries() const { return mEntries; }

  private:
    std::vector<ListedEntry> mEntries;
    // The names, each followed by a NUL, a block at a time.
    std::vector<std::unique_ptr<char[]>> mBlocks;
    size_t mBlockSize = 0;  // the last block's
    size_t mLeft = 0;       // room left in it
};

// A folder as the walk met it: its descriptor (open while the visitor runs) and the entries of
// its listing, or none (-1 and nullptr) for a folder that could not be opened.
struct ListedFolder {
    const std::string& path;
    int fd;
    DeviceNumber dev;
    const std::vector<ListedEntry>* entries;
};

// The folders beneath the root that a recycle visits, as its measurement lists them: every
// folder entered, and every one that could not be opened, but none on another mount and none
// whose path passes 255 characters; those whose path holds "EE" apart.
struct WalkedFolders {
    std::vector<std::string> normal;
    std::vector<std::string> ee;
    std::set<std::string> withBin;  // normal folders with an entry whose name holds ".bin"
};

// Walks the root of `context` and adds a finding for every link, mount point, FIFO, socket or
// device beneath it, every folder that cannot be read and every path over 255 characters (with
// what lies beneath it), lists the folders a recycle visits in `folders`, and hands each of them
// and then the root to `onFolder` once its listing is read whole. Every folder is opened from
// the one above it, from the root's descriptor. An entry the listing types costs no call of its
// own, a folder one open and one status.
void walkLayout(CheckContext& context, WalkedFolders* folders,
                const std::function<void(const ListedFolder&)>& onFolder);

// Whether an entry of that type is a file: neither a folder, a link nor a special file.
bool isPlainFile(unsigned char type);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_LAYOUT_WALK_H
