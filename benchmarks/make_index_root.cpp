// Builds a log root whose one log folder has an index of about MEGABYTES MiB: its first FILES
// entries are sparse trace files of 1 M on disk, the rest name files gone with the subfolder
// that held them, as in an index that outlived its files. The log types take turns. The top
// index names the folder and an empty running folder after it. Paths are absolute, as the
// capture service writes them.
//
// With `folder LINE`, the folder index holds its FILES entries and then LINE over and over up to
// MEGABYTES MiB; with `top LINE`, the top index holds LINE over and over up to MEGABYTES MiB
// before the two folders, and the folder index its FILES entries only. Neither index then
// grows past MEGABYTES MiB.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

const char* const kTypes[] = {
        "BRLog_PS_1",       "BRLog_L1_1",      "BRLog_DAK_1",      "BRLog_ASTL1_1",
        "BRLog_DMDSPMLT_1", "BRLog_MD2GMLT_1", "BRLog_MALMOASM_1", "BRLog_FDDSPMLT_1",
        "ExtBRLog_1",       "BRLog_1",
};
constexpr off_t kFileBytes = 1044480;

bool writeFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool repeats =
            argc == 6 && (strcmp(argv[4], "folder") == 0 || strcmp(argv[4], "top") == 0);
    if (argc != 4 && !repeats) {
        fprintf(stderr, "usage: %s ROOT MEGABYTES FILES [folder|top LINE]\n", argv[0]);
        return 2;
    }
    const size_t bytes = static_cast<size_t>(atof(argv[2]) * 1048576);
    const long files = atol(argv[3]);
    const bool repeatsInTop = repeats && strcmp(argv[4], "top") == 0;
    const std::string line = repeats ? std::string(argv[5]) + "\r" : std::string();
    char* absolute = mkdir(argv[1], 0755) == 0 ? realpath(argv[1], nullptr) : nullptr;
    if (absolute == nullptr) {
        perror(argv[1]);
        return 1;
    }
    const std::string root = absolute;
    free(absolute);
    const std::string folder = root + "/log_000000";
    const std::string running = root + "/log_000001";
    if (mkdir(folder.c_str(), 0755) != 0 || mkdir(running.c_str(), 0755) != 0) {
        perror(root.c_str());
        return 1;
    }
    std::string index;
    index.reserve(bytes + 256);
    for (long i = 0; repeats ? i < files : index.size() < bytes; ++i) {
        char name[64];
        snprintf(name, sizeof(name), "%s%s_%08ld.dmp", i < files ? "" : "gone/", kTypes[i % 10], i);
        const std::string file = folder + "/" + name;
        if (i < files) {
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ftruncate(fd, kFileBytes) != 0) {
                perror(file.c_str());
                return 1;
            }
            close(fd);
        }
        index += file + ".dmp\r";
    }
    const std::string folders = folder + "\r" + running + "\r";
    std::string top;
    if (repeatsInTop) {
        top.reserve(bytes);
        while (top.size() + line.size() + folders.size() <= bytes) top += line;
    } else if (repeats) {
        while (index.size() + line.size() <= bytes) index += line;
    }
    top += folders;
    if (!writeFile(folder + "/file_tree.txt", index) || !writeFile(root + "/file_tree.txt", top)) {
        perror(folder.c_str());
        return 1;
    }
    return 0;
}
