// Builds a log root as the capture service leaves it: FOLDERS log folders of FILES sparse trace
// files each, every folder with an index listing its files, and a top index naming the folders,
// all its lines of one length. The last folder the top index names is the running one; it is an
// extra, empty folder, so that a recycle may remove every listed file.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Trace file names carry their log type's name; one of each in turn.
const char* const kTypes[] = {
        "BRLog_PS_1",       "BRLog_L1_1",      "BRLog_DAK_1",      "BRLog_ASTL1_1",
        "BRLog_DMDSPMLT_1", "BRLog_MD2GMLT_1", "BRLog_MALMOASM_1", "BRLog_FDDSPMLT_1",
        "ExtBRLog_1",       "BRLog_1",
};

bool writeFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

std::string folderName(long index) {
    char name[32];
    snprintf(name, sizeof(name), "log_%06ld", index);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: %s ROOT FOLDERS FILES [BYTES_PER_FILE]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const long folders = atol(argv[2]);
    const long files = atol(argv[3]);
    const off_t bytes = argc == 5 ? atoll(argv[4]) : 1048576;
    if (mkdir(root.c_str(), 0755) != 0) {
        perror(root.c_str());
        return 1;
    }
    std::string top;
    for (long f = 0; f <= folders; ++f) {
        const std::string folder = root + "/" + folderName(f);
        if (mkdir(folder.c_str(), 0755) != 0) {
            perror(folder.c_str());
            return 1;
        }
        std::string index;
        for (long i = 0; f < folders && i < files; ++i) {
            char name[64];
            snprintf(name, sizeof(name), "%s_%06ld.dmp", kTypes[i % 10], i);
            const std::string file = folder + "/" + name;
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ftruncate(fd, bytes) != 0) {
                perror(file.c_str());
                return 1;
            }
            close(fd);
            index += file + ".dmp\r";
        }
        if (!writeFile(folder + "/file_tree.txt", index)) {
            perror(folder.c_str());
            return 1;
        }
        top += folder + "\r";
    }
    if (!writeFile(root + "/file_tree.txt", top)) {
        perror(root.c_str());
        return 1;
    }
    return 0;
}
