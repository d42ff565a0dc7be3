// The output file's life over calls that the test makes up: for each kind
// of output, and each call that fails, which way the image goes and every
// call made on the way, from the open to the commit or the discard.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "platform/output_file.h"

namespace {

// The descriptors the made-up calls hand out.
constexpr int existing_fd = 10, beside_fd = 11, created_fd = 12;

// What each made-up call answers, and the calls made so far.
struct scene {
    int open = 0;  // open_existing: 0, or the error (ENOENT: the name is not there)
    output_facts facts;
    int learn = 0;
    bool named = true;  // name_receiving
    int beside = 0;
    int attributes = 0;
    int create = 0;
    int rename = 0;
    int empty = 0;
};

scene now;
std::string calls_made;

void made(const std::string &call) { calls_made += calls_made.empty() ? call : " " + call; }

const output_calls made_up = {
    [](const char *, int &fd) {
        made("open");
        fd = now.open == 0 ? existing_fd : -1;
        return now.open;
    },
    [](int fd, int, output_facts &facts) {
        made("learn " + std::to_string(fd));
        facts = now.facts;
        return now.learn;
    },
    [](const char *path, char (&target)[output_path_room]) {
        made("name");
        copy_path(target, now.named ? "link-target" : path);
        return now.named;
    },
    [](const char *target, bool replacing, char (&temporary)[output_path_room], int &fd) {
        made(std::string("beside ") + target + (replacing ? " replacing" : ""));
        copy_path(temporary, ".new.part");
        fd = now.beside == 0 ? beside_fd : -1;
        return now.beside;
    },
    [](int fd, int old_fd) {
        made("attributes " + std::to_string(old_fd) + " to " + std::to_string(fd));
        return now.attributes;
    },
    [](const char *target, int &fd) {
        made(std::string("create ") + target);
        fd = now.create == 0 ? created_fd : -1;
        return now.create;
    },
    [](const char *temporary, const char *target) {
        made(std::string("rename ") + temporary + " to " + target);
        return now.rename;
    },
    [](const char *path) {
        made(std::string("remove ") + path);
        return 0;
    },
    [](int fd) {
        made("empty " + std::to_string(fd));
        return now.empty;
    },
    [](int fd) {
        made("close " + std::to_string(fd));
        return 0;
    },
};

output_facts regular_file(bool one_name = true)
{
    output_facts f;
    f.regular = true;
    f.one_name = one_name;
    return f;
}

output_facts with(output_facts f, bool output_facts::*fact)
{
    f.*fact = true;
    return f;
}

// A name that is not there yet.
scene missing()
{
    scene s;
    s.open = ENOENT;
    return s;
}

scene existing(const output_facts &facts)
{
    scene s;
    s.facts = facts;
    return s;
}

scene failing(scene s, int scene::*call, int error)
{
    s.*call = error;
    return s;
}

scene unnamed(scene s)
{
    s.named = false;
    return s;
}

enum class ending { commit, discard, discard_before_begin };

struct life_case {
    const char *name;
    scene given;
    ending end;
    output_open opened;
    output_way way;
    int committed;      // what commit_output returns
    const char *calls;  // every call from the open to the end, the steps parted by "|"
};

void PrintTo(const life_case &c, std::ostream *os) { *os << c.name; }

const life_case life_cases[] = {
    // A name that is not there yet: made whole beside it, or not at all.
    {"new name", missing(), ending::commit, output_open::ok, output_way::replacing, 0,
     "open name beside link-target | | rename .new.part to link-target"},
    {"new name, discarded", missing(), ending::discard, output_open::ok, output_way::replacing, 0,
     "open name beside link-target | | remove .new.part"},
    {"new name, rename refused", failing(missing(), &scene::rename, EXDEV), ending::commit, output_open::ok,
     output_way::replacing, EXDEV, "open name beside link-target | | rename .new.part to link-target remove .new.part"},
    {"new name, folder takes no new file beside it", failing(missing(), &scene::beside, EACCES), ending::commit,
     output_open::ok, output_way::in_place, 0, "open name beside link-target create link-target | |"},
    {"new name created in place, nothing written", failing(missing(), &scene::beside, EACCES),
     ending::discard_before_begin, output_open::ok, output_way::in_place, 0,
     "open name beside link-target create link-target | remove link-target"},
    {"new name created in place, then written", failing(missing(), &scene::beside, EACCES), ending::discard,
     output_open::ok, output_way::in_place, 0, "open name beside link-target create link-target | |"},
    {"new name, nothing can be created", failing(failing(missing(), &scene::beside, EACCES), &scene::create, EACCES),
     ending::discard, output_open::failed, output_way::direct, 0, "open name beside link-target create link-target"},
    {"new name at the end of no chain of links", unnamed(missing()), ending::commit, output_open::ok,
     output_way::in_place, 0, "open name create out.tga | |"},
    // An output that does not open for writing is refused, never replaced.
    {"read-only file", failing(scene(), &scene::open, EACCES), ending::discard, output_open::failed,
     output_way::direct, 0, "open"},
    // Refusals close what opened.
    {"facts not had", failing(existing(regular_file()), &scene::learn, EIO), ending::discard, output_open::failed,
     output_way::direct, 0, "open learn 10 close 10"},
    {"terminal", existing(with({}, &output_facts::terminal)), ending::discard, output_open::terminal,
     output_way::direct, 0, "open learn 10 close 10"},
    {"terminal that is the input too",
     existing(with(with({}, &output_facts::terminal), &output_facts::same_as_input)), ending::discard,
     output_open::terminal, output_way::direct, 0, "open learn 10 close 10"},
    {"the input itself", existing(with(regular_file(), &output_facts::same_as_input)), ending::discard,
     output_open::same_as_input, output_way::direct, 0, "open learn 10 close 10"},
    // What is no regular file is written as it is.
    {"FIFO or device", existing({}), ending::commit, output_open::ok, output_way::direct, 0, "open learn 10 | |"},
    // A regular file with one name is replaced, keeping its attributes.
    {"file with one name", existing(regular_file()), ending::commit, output_open::ok, output_way::replacing, 0,
     "open learn 10 name beside link-target replacing attributes 10 to 11 | | close 10 rename .new.part to "
     "link-target"},
    {"file with one name, discarded", existing(regular_file()), ending::discard, output_open::ok,
     output_way::replacing, 0,
     "open learn 10 name beside link-target replacing attributes 10 to 11 | | close 10 remove .new.part"},
    // Written in place: the other names, the standard streams, a mount.
    {"file with two names", existing(regular_file(false)), ending::commit, output_open::ok, output_way::in_place,
     0, "open learn 10 | empty 10 |"},
    {"the standard output itself", existing(with(regular_file(), &output_facts::standard_stream)),
     ending::commit, output_open::ok, output_way::in_place, 0, "open learn 10 | empty 10 |"},
    {"file mounted on its name", existing(with(regular_file(), &output_facts::mounted)), ending::commit,
     output_open::ok, output_way::in_place, 0, "open learn 10 | empty 10 |"},
    {"file in place, discarded after it was emptied", existing(regular_file(false)), ending::discard,
     output_open::ok, output_way::in_place, 0, "open learn 10 | empty 10 |"},
    {"file in place, discarded before", existing(regular_file(false)), ending::discard_before_begin,
     output_open::ok, output_way::in_place, 0, "open learn 10 |"},
    // And where no new file can be had, or given the old one's attributes.
    {"folder takes no new file", failing(existing(regular_file()), &scene::beside, EACCES), ending::commit,
     output_open::ok, output_way::in_place, 0, "open learn 10 name beside link-target replacing | empty 10 |"},
    {"another user's file", failing(existing(regular_file()), &scene::attributes, EPERM), ending::commit,
     output_open::ok, output_way::in_place, 0,
     "open learn 10 name beside link-target replacing attributes 10 to 11 close 11 remove .new.part | empty 10 |"},
    {"no name to rename over", unnamed(existing(regular_file())), ending::commit, output_open::ok,
     output_way::in_place, 0, "open learn 10 name | empty 10 |"},
};

class output_life : public ::testing::TestWithParam<life_case> {};

TEST_P(output_life, takes_its_way_through_these_calls)
{
    const life_case &c = GetParam();
    now = c.given;
    calls_made.clear();
    output_file out;
    const output_open opened = open_output_file("out.tga", 3, out, made_up);
    EXPECT_EQ(int(opened), int(c.opened));
    int committed = 0;
    if (opened == output_open::ok) {
        EXPECT_EQ(int(out.way), int(c.way));
        made("|");
        if (c.end != ending::discard_before_begin) {
            EXPECT_TRUE(begin_output(out, made_up));
            made("|");
        }
        if (c.end == ending::commit)
            committed = commit_output(out, made_up);
        else
            discard_output(out, made_up);
    }
    EXPECT_EQ(committed, c.committed);
    EXPECT_EQ(calls_made, c.calls);
}

INSTANTIATE_TEST_SUITE_P(cases, output_life, ::testing::ValuesIn(life_cases));

TEST(output_life, a_file_that_cannot_be_emptied_fails_to_begin)
{
    now = failing(existing(regular_file(false)), &scene::empty, ENOSPC);
    calls_made.clear();
    output_file out;
    ASSERT_EQ(int(open_output_file("out.tga", 3, out, made_up)), int(output_open::ok));
    EXPECT_FALSE(begin_output(out, made_up));
    EXPECT_EQ(calls_made, "open learn 10 empty 10");
}

}  // namespace
