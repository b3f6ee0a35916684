// Recycles run again and again beside a live capture service that keeps writing trace files,
// index lines and new log folders. The run's pauses return at once (the test's own sleep and
// usleep); the writer paces itself with nanosleep. BANDREC_SOAK_SECONDS sets the length.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "bandrecrecycle/bandrecrecycle.h"
#include "common/tree_size.h"
#include "sample/live_writer.h"
#include "sample/sample_root.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

int soakSeconds() {
    const char* text = getenv("BANDREC_SOAK_SECONDS");
    int seconds = text != nullptr ? atoi(text) : 0;
    return seconds > 0 ? seconds : 40;
}

std::set<std::string> filesBeneath(const std::string& root) {
    std::set<std::string> files;
    for (const std::string& entry : test::listTree(root)) {
        struct stat st;
        const std::string path = root + "/" + entry;
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) files.insert(path);
    }
    return files;
}

// The paths a run's removal lines name, and the running folder its pruning line names.
void readRun(std::set<std::string>* removed, std::string* running) {
    static const std::string kListed = "removeFileAndGetSize Remove File:";
    static const std::string kWalked = "clearLogs Remove File:";
    static const std::string kPruned = ", mRunning folder ";
    for (const std::string& text : test::logTexts()) {
        if (text.rfind(kListed, 0) == 0) removed->insert(text.substr(kListed.size()));
        if (text.rfind(kWalked, 0) == 0) {
            removed->insert(text.substr(kWalked.size(), text.size() - kWalked.size() - 1));
        }
        size_t at = text.find(kPruned);
        if (text.rfind("mTreeFolderArray size ", 0) == 0 && at != std::string::npos) {
            *running = text.substr(at + kPruned.size());
        }
    }
}

TEST(Soak, RecyclesBesideALiveWriter) {
    test::TempLogRoot base;
    test::TempLogRoot outside;
    outside.addFile("keep/BRLog_PS_0001.dmp", 3 * 104448);
    const std::string outsideBefore = test::fingerprintTree(outside.path());

    tools::SampleLayout layout;
    layout.folders = 6;
    layout.filesPerFolder = 30;
    tools::SampleReport report;
    std::string error;
    ASSERT_TRUE(tools::writeSampleRoot(base.at("log"), layout, &report, &error)) << error;
    const std::string root = report.root;
    // Links into the outside tree, which the runs must never follow.
    base.addLink("log/outside_link", outside.at("keep"));
    const int recycleSize = static_cast<int>(report.tenthM / 10) - 20;

    tools::LiveWriter writer(root, report.runningFolder, layout.fileBytes, 7);
    std::mutex diskLock;  // a run's snapshots are taken while the writer holds still
    std::atomic<bool> stop{false};
    std::string writerError;
    std::thread writing([&] {
        while (!stop.load()) {
            {
                std::lock_guard<std::mutex> hold(diskLock);
                if (!writer.step(&writerError)) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    int runs = 0;
    size_t filesRemoved = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(soakSeconds());
    while (std::chrono::steady_clock::now() < end && !::testing::Test::HasFailure()) {
        std::set<std::string> before;
        {
            std::lock_guard<std::mutex> hold(diskLock);
            before = filesBeneath(root);
        }
        test::resetEvents();
        recyleLogPath(root.c_str(), recycleSize);
        ++runs;
        std::set<std::string> after;
        {
            std::lock_guard<std::mutex> hold(diskLock);
            after = filesBeneath(root);
        }
        std::set<std::string> removed;
        std::string running;
        readRun(&removed, &running);

        ASSERT_EQ(outsideBefore, test::fingerprintTree(outside.path())) << "run " << runs;
        if (!running.empty()) {
            struct stat st;
            EXPECT_EQ(0, stat(running.c_str(), &st)) << "run " << runs << ": " << running;
        }
        // The writer only adds, so whatever went was removed by the run, which said so.
        for (const std::string& file : before) {
            if (after.count(file) != 0) continue;
            ++filesRemoved;
            EXPECT_EQ(1u, removed.count(file)) << "run " << runs << ": " << file;
        }
    }
    stop = true;
    writing.join();
    EXPECT_EQ("", writerError);
    EXPECT_GT(runs, 1);
    EXPECT_GT(filesRemoved, 0u);
    printf("soak: %d runs, %d files and %d folders written, %zu files removed\n", runs,
           writer.filesWritten(), writer.foldersStarted(), filesRemoved);
}

}  // namespace
}  // namespace bandrec
