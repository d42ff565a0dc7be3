// Reading ahead and writing behind must hand on exactly the bytes, in order,
// and every error, that plain reads and writes would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "background_io.h"
#include "byte_input.h"

namespace {

// Equal, or else the sizes and the first offset where they differ: a
// comparison of 100 KB strings that prints them helps no one.
::testing::AssertionResult same_bytes(const std::string &got, const std::string &want)
{
    // The scan stops at the first difference or at the end of the shorter string, so "abc" against
    // "abcd" stops at 3 and fails because only one side is used up.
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
    // Each byte depends on its offset alone: offset 1 gives 7919 >> 3 = 989, whose low eight bits
    // are 221, and offset 2 gives 1979, cut to 187.
    std::string s(size, '\0');
    for (std::size_t k = 0; k < size; ++k)
        s[k] = char((k * 7919) >> 3);
    return s;
}

struct scratch_file {
    // The process id keeps test processes running at once apart. Tests within one process share
    // the path, so each opens it with O_TRUNC.
    std::string path = ::testing::TempDir() + "background_io_test." + std::to_string(getpid());
    ~scratch_file() { std::remove(path.c_str()); }
};

TEST(read_ahead, hands_on_the_file_in_order_then_its_end)
{
    const std::string text = pattern(100003);
    scratch_file file;
    {
        int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
    }
    // Blocks far smaller than the text, one of exactly its size, and one larger. The text is no
    // multiple of 61 or 4096, so a last partial block is covered too.
    for (std::size_t capacity : {std::size_t(61), std::size_t(4096), std::size_t(100003), std::size_t(1) << 20}) {
        SCOPED_TRACE(capacity);
        int fd = open(file.path.c_str(), O_RDONLY);
        background_io io;
        ASSERT_TRUE(start_read_ahead(io, fd, capacity));
        io_buffer storage;
        ASSERT_TRUE(allocate_buffer(storage, input_lookbehind + capacity));
        std::string got;
        std::ptrdiff_t n;
        while ((n = exchange_read_ahead(&io, storage)) > 0) {
            // The call may swap in another buffer, and the loop hands that one back next time, so
            // it must be as large as the one given.
            ASSERT_EQ(storage.size, input_lookbehind + capacity);
            got.append(reinterpret_cast<const char *>(storage.data + input_lookbehind), std::size_t(n));
        }
        EXPECT_EQ(n, 0);
        // The end is lasting: asking once more gives 0 again.
        EXPECT_EQ(exchange_read_ahead(&io, storage), 0);
        // Stopped before the close, so that no background read can still be using the descriptor.
        stop_read_ahead(io);
        close(fd);
        EXPECT_TRUE(same_bytes(got, text));
    }
}

TEST(read_ahead, reports_a_read_error)
{
    // Reading this process's memory file from offset 0 fails with EIO.
    int fd = open("/proc/self/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    background_io io;
    ASSERT_TRUE(start_read_ahead(io, fd, 4096));
    io_buffer storage;
    ASSERT_TRUE(allocate_buffer(storage, input_lookbehind + 4096));
    // Cleared so that the EIO checked below can't be left over from an earlier call.
    errno = 0;
    EXPECT_EQ(exchange_read_ahead(&io, storage), -1);
    EXPECT_EQ(errno, EIO);
    stop_read_ahead(io);
    close(fd);
}

TEST(write_behind, writes_every_block_in_order)
{
    const std::string image = pattern(250007);
    scratch_file file;
    int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    background_io io;
    ASSERT_TRUE(start_write_behind(io, fd, 4096));
    // Copied pieces smaller and larger than a block, and whole buffers
    // traded, in turn.
    io_buffer storage;
    ASSERT_TRUE(allocate_buffer(storage, 4096));
    std::size_t at = 0, piece = 1;
    for (bool trade = false; at < image.size(); trade = !trade) {
        // A traded piece must fit the buffer, so it is cut to 1 to 4096 bytes: 9510 becomes 1319.
        // A copied piece keeps its length, and 9841 spans more than two blocks.
        std::size_t n = std::min(trade ? piece % storage.size + 1 : piece, image.size() - at);
        const auto *bytes = reinterpret_cast<const unsigned char *>(image.data() + at);
        if (trade) {
            std::copy(bytes, bytes + n, storage.data);
            ASSERT_TRUE(exchange_write_behind(&io, storage, n));
            ASSERT_EQ(storage.size, 4096u);
        } else {
            ASSERT_TRUE(drain_write_behind(&io, bytes, n));
        }
        at += n;
        // Stays between 1 and 10007, so the loop always moves on: 1, 4, 13, 40, 121 and so on.
        piece = piece * 3 % 10007 + 1;
    }
    EXPECT_EQ(finish_write_behind(io), 0);
    close(fd);
    std::FILE *f = std::fopen(file.path.c_str(), "rb");
    // One byte of room beyond the image, so that a file that is too long shows up as a difference
    // in size.
    std::string got(image.size() + 1, '\0');
    got.resize(std::fread(&got[0], 1, got.size(), f));
    std::fclose(f);
    EXPECT_TRUE(same_bytes(got, image));
}

TEST(write_behind, reports_a_full_disk)
{
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    background_io io;
    ASSERT_TRUE(start_write_behind(io, fd, 4096));
    const std::string block = pattern(4096);
    const auto *bytes = reinterpret_cast<const unsigned char *>(block.data());
    // The first block is accepted before it fails; a later one, or the
    // finish, says so.
    int error = 0;
    for (int k = 0; k < 3 && error == 0; ++k)
        if (!drain_write_behind(&io, bytes, block.size()))
            error = errno;
    const int finished = finish_write_behind(io);
    EXPECT_EQ(error == 0 ? finished : error, ENOSPC);
    // The finish reports the error even when an earlier drain already has.
    EXPECT_EQ(finished, ENOSPC);
    close(fd);
}

}  // namespace
