// Writing behind must hand on exactly the bytes, in order, and every error,
// that plain writes would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "convert/write_behind.h"

namespace {

// Equal, or else the sizes and the first offset where they differ: a
// comparison of 100 KB strings that prints them helps no one.
::testing::AssertionResult same_bytes(const std::string &got, const std::string &want)
{
    std::size_t k = 0;
    while (k < got.size() && k < want.size() && got[k] == want[k])
        ++k;
    if (k == got.size() && k == want.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << "; first difference at offset " << k;
}

std::string pattern(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t k = 0; k < size; ++k)
        s[k] = char((k * 7919) >> 3);
    return s;
}

struct scratch_file {
    std::string path = ::testing::TempDir() + "write_behind_test." + std::to_string(getpid());
    ~scratch_file() { std::remove(path.c_str()); }
};

TEST(write_behind, writes_every_block_in_order)
{
    const std::string image = pattern(250007);
    scratch_file file;
    int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    write_behind io;
    ASSERT_TRUE(start_write_behind(io, fd, 4096));
    // Copied pieces smaller and larger than a block, and whole buffers
    // traded, in turn.
    io_buffer storage;
    ASSERT_TRUE(allocate_buffer(storage, 4096));
    std::size_t at = 0, piece = 1;
    for (bool trade = false; at < image.size(); trade = !trade) {
        std::size_t n = std::min(trade ? piece % storage.size + 1 : piece, image.size() - at);
        const auto *bytes = reinterpret_cast<const unsigned char *>(image.data() + at);
        if (trade) {
            std::copy(bytes, bytes + n, storage.data);
            ASSERT_EQ(exchange_write_behind(&io, storage, n), 0);
            ASSERT_EQ(storage.size, 4096u);
        } else {
            ASSERT_EQ(drain_write_behind(&io, bytes, n), 0);
        }
        at += n;
        piece = piece * 3 % 10007 + 1;
    }
    EXPECT_EQ(finish_write_behind(io), 0);
    close(fd);
    std::FILE *f = std::fopen(file.path.c_str(), "rb");
    std::string got(image.size() + 1, '\0');
    got.resize(std::fread(&got[0], 1, got.size(), f));
    std::fclose(f);
    EXPECT_TRUE(same_bytes(got, image));
}

TEST(write_behind, reports_a_full_disk)
{
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    write_behind io;
    ASSERT_TRUE(start_write_behind(io, fd, 4096));
    const std::string block = pattern(4096);
    const auto *bytes = reinterpret_cast<const unsigned char *>(block.data());
    // The first block is accepted before it fails; a later one, or the
    // finish, says so.
    int error = 0;
    for (int k = 0; k < 3 && error == 0; ++k)
        error = drain_write_behind(&io, bytes, block.size());
    const int finished = finish_write_behind(io);
    EXPECT_EQ(error == 0 ? finished : error, ENOSPC);
    EXPECT_EQ(finished, ENOSPC);
    close(fd);
}

}  // namespace
