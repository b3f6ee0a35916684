/*
 * Runs tempFolderBase and makeTempDir with TMPDIR unset, empty and naming a real folder, with a
 * scope guard restoring the variable after each case.
 */
#include "support/temp_log_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace bandrec::test {
namespace {

// Sets or unsets TMPDIR for one scope and puts the test's own value back afterwards.
class ScopedTmpdir {
  public:
    explicit ScopedTmpdir(const std::optional<std::string>& value) {
        // Copied before set() runs, since changing the environment may invalidate the pointer
        // getenv returned.
        if (const char* old = getenv("TMPDIR")) mSaved = old;
        set(value);
    }
    ~ScopedTmpdir() { set(mSaved); }

  private:
    static void set(const std::optional<std::string>& value) {
        if (value) {
            setenv("TMPDIR", value->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    // No value means TMPDIR was unset, which the destructor restores by unsetting it, as distinct
    // from an empty string.
    std::optional<std::string> mSaved;
};

#if defined(__ANDROID__)
const std::string kPlatformTemp = "/data/local/tmp";
#else
const std::string kPlatformTemp = "/tmp";
#endif

TEST(TempFolders, ComeFromTmpdirElseThePlatformsFolder) {
    // Created before the loop touches TMPDIR, and outlives each case that uses its path as the
    // base.
    TempLogRoot own;
    const struct {
        std::optional<std::string> tmpdir;
        std::string base;
    } kCases[] = {{std::nullopt, kPlatformTemp}, {"", kPlatformTemp}, {own.path(), own.path()}};
    for (const auto& c : kCases) {
        const std::string what = c.tmpdir ? "TMPDIR=" + *c.tmpdir : "TMPDIR unset";
        ScopedTmpdir tmpdir(c.tmpdir);
        EXPECT_EQ(c.base, tempFolderBase()) << what;

        const std::string made = makeTempDir("bandrec_base");
        const std::string prefix = c.base + "/bandrec_base.";
        // Only the fixed part is compared, as the six characters after the dot are random.
        EXPECT_EQ(prefix, made.substr(0, prefix.size())) << what;
        struct stat st;
        EXPECT_TRUE(stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << made;
        rmdir(made.c_str());
    }
}

}  // namespace
}  // namespace bandrec::test
