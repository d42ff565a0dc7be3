// The progress line's words: a run of one pass, and --fit's two, the first
// of which reads and the second writes, shown as one run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/progress_line.h"

namespace {

TEST(progress_text, one_pass_and_two)
{
    struct row {
        progress_count count;
        const char *text;
    };
    const std::vector<row> rows = {
        {{500000, 1000000, 2000000, 0, 1, 2.0, true}, "500000 of 1000000 samples, 50%, 1 MB/s, 0:02, 0:02 left"},
        {{500000, 1000000, 2000000, 0, 1, 2.0, false}, "500000 of 1000000 samples, 50%, 1 MB/s, 0:02"},
        {{10, 1000000, 30000, 0, 1, 3.0, false}, "10 of 1000000 samples, 0%, 10 kB/s, 0:03"},
        // The first of two passes is the first half of the run...
        {{250000, 1000000, 1000000, 0, 2, 1.0, true}, "reading, 250000 of 1000000 samples, 12%, 1 MB/s, 0:01, 0:07 left"},
        // ...and the second the other half, its rate over both.
        {{500000, 1000000, 4500000, 1, 2, 3.0, true}, "500000 of 1000000 samples, 75%, 2 MB/s, 0:03, 0:01 left"},
        {{0, 1000000, 3000000, 1, 2, 2.0, true}, "0 of 1000000 samples, 50%, 2 MB/s, 0:02, 0:02 left"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        char text[160];
        const std::size_t n = progress_text(text, sizeof text, r.count);
        EXPECT_EQ(std::string(text, n), r.text);
    }
}

}  // namespace
