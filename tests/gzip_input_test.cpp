// A gzip-compressed input read as its text: through reads and rooms of a
// few bytes, so that every member's header, every block and every trailer
// meets an edge; what is wrong with a stream, wherever it stands; the first
// bytes held from a pipe and handed back; and the ring's workers inflating
// on the reading thread, held to the plain reference at every chunk cut.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include "convert/gzip_input.h"
#include "convert/input_source.h"
#include "convert_through_ring.h"
#include "gzip_text.h"
#include "platform/platform.h"
#include "memory_source.h"
#include "random_grids.h"
#include "same_conversion.h"

namespace {

// An error of 0 means the stream ended cleanly. Otherwise it is the error number, and the text
// still holds what was inflated before it.
struct inflated {
    std::string text;
    int error = 0;
};

// Everything `compressed` inflates to, read `piece` bytes at a time into
// rooms of `room` bytes.
inflated inflate_all(const std::string &compressed, std::size_t piece, std::size_t room)
{
    // The source keeps a pointer into the compressed string instead of a copy, so the string has
    // to outlive the reads below.
    memory_source source{reinterpret_cast<const unsigned char *>(compressed.data()), compressed.size(), piece};
    gzip_input g;
    EXPECT_TRUE(reserve_gzip_input(g));
    start_gzip_input(g, fill_from_memory, &source, nullptr, 0);
    inflated got;
    std::vector<unsigned char> buffer(room);
    // Each positive count is appended and the loop goes on; 0 is the end of the text and a
    // negative count is an error. Both leave through the same branch.
    for (;;) {
        const std::ptrdiff_t n = fill_from_gzip(&g, buffer.data(), room);
        if (n <= 0) {
            // Errors come back negated, so the sign is turned round to compare with constants such
            // as gzip_cut_short; a clean end stays 0.
            got.error = int(-n);
            // Once over, it stays over.
            EXPECT_EQ(fill_from_gzip(&g, buffer.data(), room), n);
            return got;
        }
        got.text.append(reinterpret_cast<const char *>(buffer.data()), std::size_t(n));
    }
}

// The seed is fixed, so equal sizes give equal texts. The last number is never cut, so the text
// may pass the size asked for by up to five bytes: four digits' worth of room does not stop a
// five-digit number and its separator.
std::string some_text(std::size_t size)
{
    random_bits rng(5);
    std::string text;
    while (text.size() < size)
        text += std::to_string(rng() % 70000) + (rng() % 9 == 0 ? "\n" : " ");
    return text;
}

TEST(gzip_input, reads_every_member_through_any_edges)
{
    const std::string text = some_text(20000);
    // The ends matter most here: no cut gives a single member, a cut at 1 gives a first member of
    // one byte, and a cut at the text's size leaves an empty last member.
    const std::vector<std::vector<std::size_t>> cuts = {{}, {1}, {7000}, {100, 101, 15000}, {text.size()}};
    for (const std::vector<std::size_t> &at : cuts) {
        const std::string compressed = gzip_members(text, at);
        for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(1000), compressed.size()})
            for (std::size_t room : {std::size_t(1), std::size_t(5), std::size_t(4096)}) {
                SCOPED_TRACE(std::to_string(at.size() + 1) + " members, reads of " + std::to_string(piece) +
                             ", rooms of " + std::to_string(room));
                const inflated got = inflate_all(compressed, piece, room);
                EXPECT_EQ(got.error, 0);
                ASSERT_EQ(got.text, text);
            }
    }
}

TEST(gzip_input, a_stream_cut_anywhere_is_cut_short)
{
    const std::string text = some_text(3000);
    // Two members, so that the cuts below fall in a header, a block and a trailer both at the
    // start of the stream and after a finished member.
    const std::string first = gzip_member(text.substr(0, 1000)), compressed = first + gzip_member(text.substr(1000));
    for (std::size_t length = 1; length < compressed.size(); ++length) {
        SCOPED_TRACE("the first " + std::to_string(length) + " of " + std::to_string(compressed.size()) + " bytes");
        const inflated got = inflate_all(compressed.substr(0, length), 7, 500);
        // Where the first member ends, the stream is whole.
        EXPECT_EQ(got.error, length == first.size() ? 0 : gzip_cut_short);
        // This holds only if the inflated part is a prefix of the text: a wrong byte or a byte too
        // many makes the comparison nonzero. A cut may lose text but must not alter it.
        EXPECT_EQ(text.compare(0, got.text.size(), got.text), 0);
    }
}

TEST(gzip_input, says_what_is_wrong_with_a_stream)
{
    const std::string text = some_text(5000), compressed = gzip_member(text);
    struct wrong_case {
        const char *name;
        std::string bytes;
        int error;
    };
    // A gzip member ends in eight bytes, the checksum in four and then the length in four, low
    // byte first. So size - 8 is the checksum's first byte and size - 1 the length's highest. Byte
    // 2 of the header is the method, where 8 is deflate.
    std::string bad_checksum = compressed, bad_length = compressed, bad_method = compressed;
    bad_checksum[compressed.size() - 8] ^= 1;
    bad_length[compressed.size() - 1] ^= 1;
    bad_method[2] = 7;
    // The last two cases differ in what could still follow. Zeros can't begin a member, but a lone
    // 0x1F is the first half of the signature 0x1F 0x8B, so the stream counts as cut short and not
    // as followed by something else.
    const wrong_case cases[] = {
        {"a wrong checksum", bad_checksum, gzip_damaged},
        {"a wrong length", bad_length, gzip_damaged},
        {"a method that is not deflate", bad_method, gzip_damaged},
        {"text after the stream", compressed + "1 2\n", gzip_trailing},
        {"zeros after the stream", compressed + std::string(512, '\0'), gzip_trailing},
        {"half a signature after it", compressed + "\x1F", gzip_cut_short},
    };
    for (const wrong_case &c : cases) {
        SCOPED_TRACE(c.name);
        // One byte at a time puts a read's edge inside the damaged field; one read of everything
        // has the whole stream at hand at once.
        for (std::size_t piece : {std::size_t(1), c.bytes.size()})
            EXPECT_EQ(inflate_all(c.bytes, piece, 300).error, c.error);
    }
}

// A pipe fed `bytes` in pieces of `piece`, from a thread of its own.
struct fed_pipe {
    int ends[2] = {-1, -1};
    std::thread feeder;

    fed_pipe(const std::string &bytes, std::size_t piece)
    {
        if (pipe(ends) != 0)
            return;
        // The bytes are captured by value, so the thread has its own copy, but the descriptors are
        // reached through this, so the object must stay where it is until the thread ends.
        feeder = std::thread([this, bytes, piece] {
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                if (write(ends[1], bytes.data() + at, std::min(piece, bytes.size() - at)) < 0)
                    break;
            // The reader sees the end of the input only once the writing end is closed; left open,
            // its last read would wait forever.
            close(ends[1]);
        });
    }
    ~fed_pipe()
    {
        // The join comes first because a write to a pipe with no reader raises SIGPIPE. It returns
        // only when the feeder has written everything, so whatever a test leaves unread has to fit
        // in the pipe.
        feeder.join();
        close(ends[0]);
    }
};

std::string read_all(input_source &s)
{
    std::string got;
    unsigned char buffer[100];
    std::ptrdiff_t n;
    // A read error ends the loop just as the end of the input does, so callers notice it only as
    // missing text.
    while ((n = fill_from_input(&s, buffer, sizeof buffer)) > 0)
        got.append(reinterpret_cast<const char *>(buffer), std::size_t(n));
    return got;
}

TEST(input_source, hands_back_what_was_read_to_tell_what_a_pipe_holds)
{
    const std::string text = some_text(3000), compressed = gzip_member(text);
    struct pipe_case {
        const char *name;
        std::string bytes;
        bool gzip;
        std::string text;
    };
    // The signature takes two bytes, so these inputs have both, only the first, a different one,
    // or none at all. With pieces of one byte the two also arrive in separate writes.
    const pipe_case cases[] = {
        {"a text", text, false, text},
        {"a text that begins as gzip does", "\x1F" + text, false, "\x1F" + text},
        {"a lone first byte of gzip", "\x1F", false, "\x1F"},
        {"one byte", "7", false, "7"},
        {"nothing", "", false, ""},
        {"gzip", compressed, true, text},
    };
    for (const pipe_case &c : cases)
        for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(4096)}) {
            SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(piece));
            fed_pipe p(c.bytes, piece);
            // Bytes taken from a pipe can't be put back, so the start carries them and
            // start_input_source must hand them out before anything newly read.
            const input_start start = read_input_start(p.ends[0]);
            EXPECT_EQ(start.gzip, c.gzip);
            gzip_input g;
            // Plain text passes without reserving, since the inflater is then never used.
            ASSERT_TRUE(!start.gzip || reserve_gzip_input(g));
            input_source s;
            start_input_source(s, start, fill_from_fd, &p.ends[0], start.gzip ? &g : nullptr);
            EXPECT_EQ(read_all(s), c.text);
        }
}

TEST(input_source, reads_a_file_from_where_it_stands_and_leaves_it_there)
{
    const std::string text = some_text(3000);
    // Four bytes stand before the stream and the descriptor is moved past them. A look from the
    // file's beginning would meet "sk" and take the input for plain text.
    const std::string bytes = "skip" + gzip_member(text);
    const int fd = text_in_memory_file(bytes);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
    const input_start start = read_input_start(fd);
    EXPECT_TRUE(start.gzip);
    // A file can be looked at without moving its offset, so nothing is held and the position is
    // still 4; the source then reads the signature again itself.
    EXPECT_EQ(start.held_count, 0u);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 4);
    gzip_input g;
    ASSERT_TRUE(reserve_gzip_input(g));
    input_source s;
    int own = fd;
    start_input_source(s, start, fill_from_fd, &own, &g);
    EXPECT_EQ(read_all(s), text);
    close(fd);
}

// The ring inflating on its reading thread cuts the text where the reads
// of the inflated text fall, never where the members or the compressed
// reads do: every fault, cut and member boundary is held to the plain
// reference, on every worker count, from a file and from a pipe.
TEST(gzip_pipeline, agrees_with_the_reference_at_every_chunk_cut)
{
    random_bits rng(20270101);
    // Rounds take these in turn, 20 rounds each. As 6 is a multiple of 3, each setup always meets
    // the same odd_one_in, the first 100000 and the second 2000; another number of setups changes
    // that pairing.
    const struct {
        std::size_t chunk;
        unsigned workers;
        bool pipe;
    } setups[] = {{1, 1, false}, {7, 2, false}, {100, 8, false}, {1000, 0, false}, {37, 2, true}, {4096, 8, true}};
    for (int round = 0; round < 120; ++round) {
        const unsigned odd_one_in = round % 3 == 0 ? 100000 : round % 3 == 1 ? 2000 : 60;
        const std::string text = grid_text(rng, 1 + rng() % 40, 1 + rng() % 40, odd_one_in);
        std::vector<std::size_t> cuts;
        // Zero to two cuts, so one to three members. A cut at 0 or two equal cuts make an empty
        // member, which must add nothing to the text.
        for (unsigned k = rng() % 3; k > 0; --k)
            cuts.push_back(rng() % text.size());
        // The cuts are drawn in any order but are offsets of successive members, so they are
        // sorted first.
        std::sort(cuts.begin(), cuts.end());
        const std::string compressed = gzip_members(text, cuts);
        const conversion_result want = reference_convert(text);
        const auto &s = setups[unsigned(round) % (sizeof setups / sizeof setups[0])];
        SCOPED_TRACE("round " + std::to_string(round) + ", chunk " + std::to_string(s.chunk) + ", workers " +
                     std::to_string(s.workers) + (s.pipe ? ", pipe" : ", file") + ", " +
                     std::to_string(cuts.size() + 1) + " members");
        ring_setup setup{s.chunk, s.workers, s.pipe, 1 + rng() % 300};
        // Only a pointer is kept, so the compressed string must live until the conversion is done.
        setup.compressed = &compressed;
        expect_same(convert_through_ring(text, setup), want);
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(gzip_pipeline, a_stream_cut_short_past_the_grid_fails_on_every_path)
{
    random_bits rng(11);
    // More numbers follow the grid, so the image is complete well before the place where the
    // stream breaks off.
    const std::string text = grid_text(rng, 60, 60, 100000) + some_text(20000);
    const std::string compressed = gzip_member(text);
    // Three bytes fewer leave five of the eight-byte trailer: all the text still inflates, and
    // only the check at the end finds the stream short.
    const std::string cut = compressed.substr(0, compressed.size() - 3);
    // The expected image and fault come from the whole text and only the read error is added, so a
    // run that stopped reading at the grid's end would miss it and fail here.
    conversion_result want = reference_convert(text);
    want.read_error = gzip_cut_short;
    for (unsigned workers : {0u, 1u, 8u})
        for (bool through_pipe : {false, true}) {
            SCOPED_TRACE(std::to_string(workers) + " workers" + (through_pipe ? ", pipe" : ", file"));
            ring_setup setup{1000, workers, through_pipe, 500};
            setup.compressed = &cut;
            expect_same(convert_through_ring(text, setup), want);
        }
}

}  // namespace
