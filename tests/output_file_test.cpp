// The output file's life over calls that the test makes up: for each kind
// of output, and each call that fails, which way the image goes and every
// call made on the way, from the open to the commit or the discard.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/output_file.h"
#include "platform/output_set.h"

namespace {

// The descriptors the made-up calls hand out.
constexpr int existing_fd = 10, beside_fd = 11, created_fd = 12, folder_fd = 13, second_fd = 14;

// What each made-up call answers, and the calls made so far.
struct scene {
    // Zero stands for success in the fields from here down, so a fresh scene is an output that
    // exists and whose calls all succeed. The makers below change just what a case needs.
    int open = 0;  // open_existing: 0, or the error (ENOENT: the name is not there)
    output_facts facts;
    // The error `learn` returns; `facts` are handed over even then, so a caller that went on with
    // them after a failure would show it in its calls.
    int learn = 0;
    int name = 0;
    int beside = 0;
    int attributes = 0;
    int create = 0;
    int rename = 0;
    int empty = 0;
    bool sync = false;  // out.sync, as --sync asks
    int flush = 0;
    int flush_folder = 0;
    int duplicate = 0;
    // For a set: each name is its own (no links), the new file beside it is
    // `.NAME.part`, and the rename over this name (when set) fails.
    bool names_as_given = false;
    // Compared with the target of the rename. The one that matches answers EXDEV, while the others
    // answer what `rename` holds.
    const char *rename_refused_for = nullptr;
    // Left null, `open` answers for all names alike: with `open` at 0 they all exist. Set to "t1",
    // the names t0 and t2 give ENOENT while t1 gives what `open` holds.
    const char *existing_name = nullptr;  // open_existing finds this name alone, with `facts`
};

// Global because the made-up calls are lambdas that capture nothing and can reach their answers no
// other way. It outlives a test, so each test sets it before its first call.
scene now;
std::string calls_made;

// One space stands between calls and none before the first. The tests compare the whole text, so
// wording, order and spacing here are part of the expected strings.
void made(const std::string &call) { calls_made += calls_made.empty() ? call : " " + call; }

// A negative folder adds nothing, so " in 13" in an expected string shows that the call was given
// the open folder and not just a path.
std::string in_folder(int folder) { return folder >= 0 ? " in " + std::to_string(folder) : ""; }

// The entries are matched to the members of `output_calls` by position, so their order must follow
// that type. Each call records itself before it answers, which leaves failed calls in the log too.
const output_calls made_up = {
    [](const char *path, int &fd) {
        made("open");
        // The `||` binds before the `?:`, so a null `existing_name` or a match picks `now.open`,
        // and any other path picks ENOENT.
        const int error = now.existing_name == nullptr || std::string(path) == now.existing_name ? now.open : ENOENT;
        // A failed call leaves -1, so a later use of the descriptor would appear in the log as a
        // number no case expects.
        fd = error == 0 ? existing_fd : -1;
        return error;
    },
    [](int fd, int, output_facts &facts) {
        made("learn " + std::to_string(fd));
        facts = now.facts;
        return now.learn;
    },
    [](const char *path, char (&target)[output_path_room]) {
        made("name");
        // Answering "link-target" whatever the path shows that the later calls use the name at the
        // end of the links: "out.tga" must not turn up in the log. A set needs its members told
        // apart, so there the path is kept.
        copy_path(target, now.names_as_given ? path : "link-target");
        return now.name;
    },
    [](const char *target, bool replacing, int &folder, char (&temporary)[output_path_room], int &fd) {
        made(std::string("beside ") + target + (replacing ? " replacing" : ""));
        // The name is filled in even when the call then fails. With `names_as_given`, the target
        // t0 gives ".t0.part"; otherwise the name is fixed.
        copy_path(temporary, now.names_as_given ? ("." + std::string(target) + ".part").c_str() : ".new.part");
        fd = now.beside == 0 ? beside_fd : -1;
        // The folder and the new file come together or not at all; a failure leaves both at -1,
        // and the expected strings then close neither.
        folder = now.beside == 0 ? folder_fd : -1;
        return now.beside;
    },
    [](int fd, int old_fd) {
        // The arguments come as new, then old, but the log reads from old to new: "attributes 10
        // to 11" copies from the existing file to the one beside it.
        made("attributes " + std::to_string(old_fd) + " to " + std::to_string(fd));
        return now.attributes;
    },
    [](const char *target, int &fd) {
        made(std::string("create ") + target);
        fd = now.create == 0 ? created_fd : -1;
        return now.create;
    },
    [](int folder, const char *temporary, const char *target) {
        made(std::string("rename ") + temporary + in_folder(folder) + " to " + target);
        // Recorded first, so a refused rename still stands in the log before the removal that
        // follows it.
        return now.rename_refused_for != nullptr && std::string(target) == now.rename_refused_for ? EXDEV
                                                                                                 : now.rename;
    },
    [](int folder, const char *name) {
        // Removing and closing cannot fail here; no case covers an error from either.
        made(std::string("remove ") + name + in_folder(folder));
        return 0;
    },
    [] { made("forget"); },
    [](int fd) {
        made("empty " + std::to_string(fd));
        return now.empty;
    },
    [](int fd) {
        made("sync " + std::to_string(fd));
        return now.flush;
    },
    [](int folder, const char *target) {
        // An output created in place holds no open folder, so its folder is named through the
        // target: "sync folder of link-target" instead of "sync folder 13".
        made(folder >= 0 ? "sync folder " + std::to_string(folder) : std::string("sync folder of ") + target);
        return now.flush_folder;
    },
    [](int fd, int &copy) {
        made("duplicate " + std::to_string(fd));
        // The copy gets its own number, 14, so the log tells a flush through the copy from one
        // through the descriptor the image is written to.
        copy = now.duplicate == 0 ? second_fd : -1;
        return now.duplicate;
    },
    [](int fd) {
        made("close " + std::to_string(fd));
        return 0;
    },
};

// Passing false gives a file with further links, which a single output writes in place and a set
// refuses.
output_facts regular_file(bool one_name = true)
{
    output_facts f;
    f.regular = true;
    f.one_name = one_name;
    return f;
}

// Takes the facts by value and returns the changed copy, so calls can be nested to set several
// facts, as for a terminal that is the input too.
output_facts with(output_facts f, bool output_facts::*fact)
{
    f.*fact = true;
    return f;
}

// A name that is not there yet.
scene missing()
{
    // ENOENT from the open is what sends an output down the path for new names; another error,
    // such as EACCES, ends the open at once.
    scene s;
    s.open = ENOENT;
    return s;
}

// `open` stays 0, so the name is found and `learn` hands out these facts.
scene existing(const output_facts &facts)
{
    scene s;
    s.facts = facts;
    return s;
}

// The pointer to member picks which call fails. Nesting gives two failures: with `beside` and then
// `create` at EACCES, neither the new file nor the output itself can be made.
scene failing(scene s, int scene::*call, int error)
{
    s.*call = error;
    return s;
}

// Not a failure but a request: the test copies it to `out.sync` before the open.
scene synced(scene s)
{
    s.sync = true;
    return s;
}

// `discard_before_begin` leaves out `begin_output`, the step that empties an existing file written
// in place, so such a file must come through untouched.
enum class ending { commit, discard, discard_before_begin };

// `way` and `refused_beside` are compared only after an open that succeeds, and `committed` stays
// 0 unless the case ends in a commit.
struct life_case {
    const char *name;
    scene given;
    ending end;
    output_opened opened;
    output_way way;
    int refused_beside;
    int committed;      // what commit_output returns
    const char *calls;  // every call from the open to the end, the steps parted by "|"
};

// GoogleTest finds this by the argument's type and prints the case's name where it would otherwise
// dump the struct's bytes.
void PrintTo(const life_case &c, std::ostream *os) { *os << c.name; }

const output_opened ok{output_open::ok, 0};

output_opened failed(int error) { return {output_open::failed, error}; }

// In `calls`, the first "|" follows a successful open and the second follows the begin. "open
// learn 10 | empty 10 |" means that the begin emptied the file and the commit called nothing; "|
// |" means that the begin called nothing. After a successful open, neither ending closes the
// descriptor the image is written to; with sync, the copy 14 is flushed and closed.
const life_case life_cases[] = {
    // A name that is not there yet: made whole beside it, or not at all.
    {"new name", missing(), ending::commit, ok, output_way::replacing, 0, 0,
     "open name beside link-target | | rename .new.part in 13 to link-target close 13"},
    {"new name, discarded", missing(), ending::discard, ok, output_way::replacing, 0, 0,
     "open name beside link-target | | remove .new.part in 13 close 13"},
    {"new name, rename refused", failing(missing(), &scene::rename, EXDEV), ending::commit, ok,
     output_way::replacing, 0, EXDEV,
     "open name beside link-target | | rename .new.part in 13 to link-target remove .new.part in 13 close 13"},
    {"new name with no name at the end of its links", failing(missing(), &scene::name, ELOOP), ending::discard,
     failed(ELOOP), output_way::direct, 0, 0, "open name"},
    {"new name in no folder", failing(missing(), &scene::beside, ENOENT), ending::discard, failed(ENOENT),
     output_way::direct, 0, 0, "open name beside link-target"},
    // Where the folder takes no new file beside it, the output itself may
    // still be created; it is removed unless it is whole.
    {"new name created in place", failing(missing(), &scene::beside, EACCES), ending::commit, ok,
     output_way::in_place, EACCES, 0, "open name beside link-target create link-target | | forget"},
    {"new name created in place, nothing written", failing(missing(), &scene::beside, EACCES),
     ending::discard_before_begin, ok, output_way::in_place, EACCES, 0,
     "open name beside link-target create link-target | remove link-target"},
    {"new name created in place, then written", failing(missing(), &scene::beside, EACCES), ending::discard, ok,
     output_way::in_place, EACCES, 0, "open name beside link-target create link-target | | remove link-target"},
    {"new name, nothing can be created", failing(failing(missing(), &scene::beside, EACCES), &scene::create, EACCES),
     ending::discard, failed(EACCES), output_way::direct, 0, 0, "open name beside link-target create link-target"},
    // An output that does not open for writing is refused, never replaced.
    {"read-only file", failing(scene(), &scene::open, EACCES), ending::discard, failed(EACCES), output_way::direct, 0,
     0, "open"},
    // Refusals close what opened.
    {"facts not had", failing(existing(regular_file()), &scene::learn, EIO), ending::discard, failed(EIO),
     output_way::direct, 0, 0, "open learn 10 close 10"},
    {"terminal", existing(with({}, &output_facts::terminal)), ending::discard, {output_open::terminal, 0},
     output_way::direct, 0, 0, "open learn 10 close 10"},
    {"terminal that is the input too",
     existing(with(with({}, &output_facts::terminal), &output_facts::same_as_input)), ending::discard,
     {output_open::terminal, 0}, output_way::direct, 0, 0, "open learn 10 close 10"},
    {"the input itself", existing(with(regular_file(), &output_facts::same_as_input)), ending::discard,
     {output_open::same_as_input, 0}, output_way::direct, 0, 0, "open learn 10 close 10"},
    // What is no regular file is written as it is.
    {"FIFO or device", existing({}), ending::commit, ok, output_way::direct, 0, 0, "open learn 10 | |"},
    // A regular file with one name is replaced, keeping its attributes.
    {"file with one name", existing(regular_file()), ending::commit, ok, output_way::replacing, 0, 0,
     "open learn 10 name beside link-target replacing attributes 10 to 11 | | close 10 rename .new.part in 13 to "
     "link-target close 13"},
    {"file with one name, discarded", existing(regular_file()), ending::discard, ok, output_way::replacing, 0, 0,
     "open learn 10 name beside link-target replacing attributes 10 to 11 | | close 10 remove .new.part in 13 "
     "close 13"},
    {"file with no name at the end of its links", failing(existing(regular_file()), &scene::name, ENAMETOOLONG),
     ending::discard, {output_open::no_new_file, ENAMETOOLONG}, output_way::direct, 0, 0,
     "open learn 10 name close 10"},
    // Written in place: the other names, the standard streams, a mount.
    {"file with two names", existing(regular_file(false)), ending::commit, ok, output_way::in_place, 0, 0,
     "open learn 10 | empty 10 |"},
    {"the standard output itself", existing(with(regular_file(), &output_facts::standard_stream)), ending::commit,
     ok, output_way::in_place, 0, 0, "open learn 10 | empty 10 |"},
    {"file mounted on its name", existing(with(regular_file(), &output_facts::mounted)), ending::commit, ok,
     output_way::in_place, 0, 0, "open learn 10 | empty 10 |"},
    {"file in place, discarded after it was emptied", existing(regular_file(false)), ending::discard, ok,
     output_way::in_place, 0, 0, "open learn 10 | empty 10 |"},
    {"file in place, discarded before", existing(regular_file(false)), ending::discard_before_begin, ok,
     output_way::in_place, 0, 0, "open learn 10 |"},
    // --sync: the image flushed before the rename, the folder after it.
    {"new name, synced", synced(missing()), ending::commit, ok, output_way::replacing, 0, 0,
     "open name beside link-target duplicate 11 | | sync 14 close 14 rename .new.part in 13 to link-target "
     "sync folder 13 close 13"},
    {"file with one name, synced", synced(existing(regular_file())), ending::commit, ok, output_way::replacing, 0, 0,
     "open learn 10 name beside link-target replacing attributes 10 to 11 duplicate 11 | | close 10 sync 14 "
     "close 14 rename .new.part in 13 to link-target sync folder 13 close 13"},
    {"synced, the flush refused", failing(synced(existing(regular_file())), &scene::flush, EIO), ending::commit, ok,
     output_way::replacing, 0, EIO,
     "open learn 10 name beside link-target replacing attributes 10 to 11 duplicate 11 | | close 10 sync 14 "
     "close 14 remove .new.part in 13 close 13"},
    {"synced, the folder not flushed", failing(synced(missing()), &scene::flush_folder, EIO), ending::commit, ok,
     output_way::replacing, 0, EIO,
     "open name beside link-target duplicate 11 | | sync 14 close 14 rename .new.part in 13 to link-target "
     "sync folder 13 close 13"},
    {"synced, discarded", synced(missing()), ending::discard, ok, output_way::replacing, 0, 0,
     "open name beside link-target duplicate 11 | | close 14 remove .new.part in 13 close 13"},
    {"synced, no second descriptor", failing(synced(existing(regular_file())), &scene::duplicate, EMFILE),
     ending::discard, failed(EMFILE), output_way::direct, 0, 0,
     "open learn 10 name beside link-target replacing attributes 10 to 11 duplicate 11 close 11 close 10 "
     "remove .new.part in 13 close 13"},
    {"synced in place", synced(existing(regular_file(false))), ending::commit, ok, output_way::in_place, 0, 0,
     "open learn 10 duplicate 10 | empty 10 | sync 14 close 14"},
    {"created in place, synced", failing(synced(missing()), &scene::beside, EACCES), ending::commit, ok,
     output_way::in_place, EACCES, 0,
     "open name beside link-target create link-target duplicate 12 | | sync 14 close 14 sync folder of "
     "link-target forget"},
    {"created in place, the flush refused", failing(failing(synced(missing()), &scene::beside, EACCES),
                                                   &scene::flush, EIO),
     ending::commit, ok, output_way::in_place, EACCES, EIO,
     "open name beside link-target create link-target duplicate 12 | | sync 14 close 14 remove link-target"},
    {"FIFO, synced", synced(existing({})), ending::commit, ok, output_way::direct, 0, 0, "open learn 10 | |"},
    // And another user's file, whose owner a new file could not be given.
    {"another user's file", failing(existing(regular_file()), &scene::attributes, EPERM), ending::commit, ok,
     output_way::in_place, 0, 0,
     "open learn 10 name beside link-target replacing attributes 10 to 11 close 11 remove .new.part in 13 "
     "close 13 | empty 10 |"},
};

// Holds no state of its own: what the cases share is `now` and `calls_made`, reset at the start of
// the test.
class output_life : public ::testing::TestWithParam<life_case> {};

TEST_P(output_life, takes_its_way_through_these_calls)
{
    const life_case &c = GetParam();
    // The answers must be in place and the log empty before the open, as both globals still hold
    // what the previous test left.
    now = c.given;
    calls_made.clear();
    output_file out;
    // Must come before the open, because that is where the second descriptor is made: "duplicate
    // 11" stands before the first "|".
    out.sync = now.sync;
    const output_opened opened = open_output_file("out.tga", 3, out, made_up);
    EXPECT_EQ(int(opened.result), int(c.opened.result));
    EXPECT_EQ(opened.error, c.opened.error);
    int committed = 0;
    // A refused open has nothing to begin or end, so its expected string has no "|" and the case's
    // `end` is not used. Its cleanup has to be complete when the open returns.
    if (opened.result == output_open::ok) {
        EXPECT_EQ(int(out.way), int(c.way));
        EXPECT_EQ(out.refused_beside, c.refused_beside);
        made("|");
        // The second "|" is added only when the begin ran, so a case that ends before it has a
        // single one.
        if (c.end != ending::discard_before_begin) {
            EXPECT_EQ(begin_output(out, made_up), 0);
            made("|");
        }
        // Both kinds of discard end here; they differ only in whether the begin came first.
        if (c.end == ending::commit)
            committed = commit_output(out, made_up);
        else
            discard_output(out, made_up);
    }
    // Compared for refused and discarded cases too, where it is still 0.
    EXPECT_EQ(committed, c.committed);
    // One exact comparison catches a call that is lacking, extra or out of order, such as a rename
    // ahead of its flush.
    EXPECT_EQ(calls_made, c.calls);
}

// Makes one test for each row, under the suite name cases/output_life. That prefix lets the plain
// TEST below use the name output_life without sharing the fixture.
INSTANTIATE_TEST_SUITE_P(cases, output_life, ::testing::ValuesIn(life_cases));

TEST(output_life, a_file_that_cannot_be_emptied_fails_to_begin)
{
    // Two names force the way in place, the one whose begin calls `empty`. With a single name the
    // file would be replaced and this error never met.
    now = failing(existing(regular_file(false)), &scene::empty, ENOSPC);
    calls_made.clear();
    output_file out;
    ASSERT_EQ(int(open_output_file("out.tga", 3, out, made_up).result), int(output_open::ok));
    EXPECT_EQ(begin_output(out, made_up), ENOSPC);
    // The failed begin closes and removes nothing by itself; the existing descriptor 10 is still
    // open in `out` when it returns.
    EXPECT_EQ(calls_made, "open learn 10 empty 10");
}

// The new file beside the output, refused for each reason: only a folder
// that takes no new file leaves the output to be written in place; any
// other reason stops the run with the output untouched and closed.
struct refusal_case {
    // The error that `beside` answers; the same table serves an existing output and a new name.
    int error;
    bool in_place;
};

void PrintTo(const refusal_case &c, std::ostream *os) { *os << std::strerror(c.error); }

// ENOENT is not in the table: for a new name in no folder, `life_cases` expects `failed` and not
// `no_new_file`, so it would not fit the checks below.
const refusal_case refusal_cases[] = {
    {EACCES, true}, {EPERM, true},         {EROFS, true},  {EMFILE, false}, {ENFILE, false}, {ENOSPC, false},
    {EDQUOT, false}, {ENAMETOOLONG, false}, {EEXIST, false}, {ENOMEM, false}, {EIO, false},
};

class new_file_refused : public ::testing::TestWithParam<refusal_case> {};

TEST_P(new_file_refused, for_an_existing_output)
{
    const refusal_case &c = GetParam();
    // A regular file with one name, since that is the kind for which a new file beside it is tried
    // at all.
    now = failing(existing(regular_file()), &scene::beside, c.error);
    calls_made.clear();
    output_file out;
    const output_opened opened = open_output_file("out.tga", 3, out, made_up);
    if (c.in_place) {
        EXPECT_EQ(int(opened.result), int(output_open::ok));
        EXPECT_EQ(int(out.way), int(output_way::in_place));
        // The descriptor from the first open is kept and written through, so the log has neither a
        // second open nor "close 10".
        EXPECT_EQ(out.fd, existing_fd);
        EXPECT_EQ(out.refused_beside, c.error);
        EXPECT_EQ(calls_made, "open learn 10 name beside link-target replacing");
    } else {
        EXPECT_EQ(int(opened.result), int(output_open::no_new_file));
        EXPECT_EQ(opened.error, c.error);
        // The refusal itself closes the existing file, as the caller gets no usable output to
        // discard.
        EXPECT_EQ(calls_made, "open learn 10 name beside link-target replacing close 10");
    }
}

TEST_P(new_file_refused, for_a_new_name)
{
    const refusal_case &c = GetParam();
    // With the name not there, falling back means creating the output itself, which adds one more
    // call.
    now = failing(missing(), &scene::beside, c.error);
    calls_made.clear();
    output_file out;
    const output_opened opened = open_output_file("out.tga", 3, out, made_up);
    if (c.in_place) {
        EXPECT_EQ(int(opened.result), int(output_open::ok));
        // Marks an output this run made, unlike an existing file written in place; such a one is
        // removed on a discard, as `life_cases` shows.
        EXPECT_TRUE(out.created);
        EXPECT_EQ(out.refused_beside, c.error);
        EXPECT_EQ(calls_made, "open name beside link-target create link-target");
    } else {
        EXPECT_EQ(int(opened.result), int(output_open::no_new_file));
        EXPECT_EQ(opened.error, c.error);
        // No "create" follows: with an error such as ENOSPC the output is not tried in place, and
        // nothing was opened that needs closing.
        EXPECT_EQ(calls_made, "open name beside link-target");
    }
}

// Both tests above run over this one table, so its 11 errors make 22 tests.
INSTANTIATE_TEST_SUITE_P(errors, new_file_refused, ::testing::ValuesIn(refusal_cases));

// A set's members: each only ever replaced by a new file beside it, and
// the names receiving them together, at the commit.

scene set_scene(const char *existing = nullptr, const output_facts &facts = regular_file())
{
    // With `existing` null, `open` at 0 makes all names exist with these facts. Naming one makes
    // it the sole existing member and the others new.
    scene s;
    s.names_as_given = true;
    s.existing_name = existing;
    s.facts = facts;
    return s;
}

// The scenes and expected strings refer to these names: "t1" is the middle one, so a failure there
// has a member before it and one after.
const char *const tile_names[] = {"t0", "t1", "t2"};

// Adds the three tiles; the refusal of the last added, or none.
member_refusal add_tiles(output_set &set, int &error)
{
    // The room is reserved before the first member is added. EXPECT is used because ASSERT cannot
    // return from a function that gives a value.
    EXPECT_TRUE(reserve_output_set(set, 3));
    for (const char *name : tile_names) {
        // Stops at the first refusal, leaving the members added before it in the set and the
        // reason in `error`.
        const member_refusal refused = add_to_output_set(set, name, 3, error, made_up);
        if (refused != member_refusal::none)
            return refused;
    }
    return member_refusal::none;
}

TEST(output_set, commits_every_member_once_all_are_written)
{
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "synced" : "not synced");
        // Only t1 exists, so the run mixes a replaced file with two new names.
        now = set_scene("t1");
        calls_made.clear();
        output_set set;
        set.sync = sync;
        int error = 0;
        ASSERT_EQ(int(add_tiles(set, error)), int(member_refusal::none));
        made("|");
        // A value that is no member's index, so one set by the commit can be told from one left
        // alone.
        std::size_t failed = 99;
        EXPECT_EQ(commit_output_set(set, failed, made_up), 0);
        EXPECT_EQ(set.renamed, 3u);
        // The commit goes in rounds: all images are flushed (with sync) and closed, then all names
        // are renamed, then the folders are flushed and closed. A flush thus comes before any name
        // changes. The existing t1 is closed while it is added, not at the commit as for a single
        // output. The three members share the number 11 because the made-up call hands out no
        // other.
        EXPECT_EQ(calls_made,
                  std::string("open name beside t0 "
                              "open learn 10 name beside t1 replacing attributes 10 to 11 close 10 "
                              "open name beside t2 | ") +
                      (sync ? "sync 11 close 11 sync 11 close 11 sync 11 close 11 "
                            : "close 11 close 11 close 11 ") +
                      "rename .t0.part in 13 to t0 rename .t1.part in 13 to t1 rename .t2.part in 13 to t2 " +
                      (sync ? "sync folder 13 close 13 sync folder 13 close 13 sync folder 13 close 13"
                            : "close 13 close 13 close 13"));
    }
}

TEST(output_set, discarded_leaves_every_name_as_it_was)
{
    now = set_scene();
    calls_made.clear();
    output_set set;
    int error = 0;
    ASSERT_EQ(int(add_tiles(set, error)), int(member_refusal::none));
    // Drops the calls of the adding, so the comparison below covers the discard alone.
    calls_made.clear();
    discard_output_set(set, made_up);
    // Each member is finished before the next: its image closed, its new file removed, its folder
    // closed. No rename appears, so the names keep what they had.
    EXPECT_EQ(calls_made, "close 11 remove .t0.part in 13 close 13 close 11 remove .t1.part in 13 close 13 "
                          "close 11 remove .t2.part in 13 close 13");
}

TEST(output_set, a_failed_rename_removes_the_rest)
{
    now = set_scene();
    // Must follow `set_scene`, which replaces the whole scene. The rename of t0 succeeds, that of
    // t1 gives EXDEV and that of t2 is not tried.
    now.rename_refused_for = "t1";
    calls_made.clear();
    output_set set;
    int error = 0;
    ASSERT_EQ(int(add_tiles(set, error)), int(member_refusal::none));
    calls_made.clear();
    std::size_t failed = 99;
    EXPECT_EQ(commit_output_set(set, failed, made_up), EXDEV);
    // The index of t1, the member whose rename failed; the one counted in `renamed` below is t0,
    // which keeps its new image.
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(set.renamed, 1u);
    // The new files of t1 and t2 are removed but t0 is not rolled back. There are three "close
    // 13", one for each member's folder, the renamed one included.
    EXPECT_EQ(calls_made, "close 11 close 11 close 11 rename .t0.part in 13 to t0 rename .t1.part in 13 to t1 "
                          "remove .t1.part in 13 close 13 remove .t2.part in 13 close 13 close 13");
    calls_made.clear();
    discard_output_set(set, made_up);
    // The failed commit has already let go of everything, so a discard after it must not close or
    // remove a second time.
    EXPECT_EQ(calls_made, "");
}

// `error` is 0 where the facts alone decide the refusal, and the failed call's error otherwise.
struct member_case {
    const char *name;
    scene given;
    member_refusal refused;
    int error;
    const char *calls;  // from the open of the member refused
};

void PrintTo(const member_case &c, std::ostream *os) { *os << c.name; }

// What a single output would write in place is refused here: two names, the standard output, a
// mount, a folder that takes no new file, and attributes that cannot be given. The last one comes
// latest, so it has the most to undo: the new file closed and removed, then its folder and the
// existing file closed.
const member_case member_cases[] = {
    {"read-only", failing(set_scene("t1"), &scene::open, EACCES), member_refusal::not_opened, EACCES, "open"},
    {"facts not had", failing(set_scene("t1"), &scene::learn, EIO), member_refusal::not_opened, EIO,
     "open learn 10 close 10"},
    {"the input", set_scene("t1", with(regular_file(), &output_facts::same_as_input)),
     member_refusal::same_as_input, 0, "open learn 10 close 10"},
    {"FIFO or device", set_scene("t1", {}), member_refusal::not_regular, 0, "open learn 10 close 10"},
    {"terminal", set_scene("t1", with({}, &output_facts::terminal)), member_refusal::terminal, 0,
     "open learn 10 close 10"},
    {"two names", set_scene("t1", regular_file(false)), member_refusal::other_names, 0, "open learn 10 close 10"},
    {"standard output", set_scene("t1", with(regular_file(), &output_facts::standard_stream)),
     member_refusal::standard_stream, 0, "open learn 10 close 10"},
    {"mounted", set_scene("t1", with(regular_file(), &output_facts::mounted)), member_refusal::mounted, 0,
     "open learn 10 close 10"},
    {"folder takes no new file", failing(set_scene("t1"), &scene::beside, EACCES), member_refusal::no_new_file,
     EACCES, "open learn 10 name beside t1 replacing close 10"},
    {"another user's file", failing(set_scene("t1"), &scene::attributes, EPERM), member_refusal::no_new_file, EPERM,
     "open learn 10 name beside t1 replacing attributes 10 to 11 close 11 remove .t1.part in 13 close 13 close 10"},
};

class member_refused : public ::testing::TestWithParam<member_case> {};

// The member before stays the set's, for the discard; nothing of the one
// refused stays open.
TEST_P(member_refused, names_why_and_leaves_nothing_of_it)
{
    const member_case &c = GetParam();
    // The first member is added under a scene where all succeeds; the case's own scene comes in
    // after it, so its failure can hit t1 alone.
    now = set_scene();
    output_set set;
    int error = 0;
    ASSERT_TRUE(reserve_output_set(set, 3));
    ASSERT_EQ(int(add_to_output_set(set, "t0", 3, error, made_up)), int(member_refusal::none));
    now = c.given;
    // Cleared so that the log starts at the open of the refused member, as the `calls` of the
    // cases do.
    calls_made.clear();
    EXPECT_EQ(int(add_to_output_set(set, "t1", 3, error, made_up)), int(c.refused));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(calls_made, c.calls);
    // The refused member is not counted, which keeps the discard below from touching it.
    EXPECT_EQ(set.count, 1u);
    calls_made.clear();
    discard_output_set(set, made_up);
    // Only the calls for t0 appear: t1 was cleaned up by the refusal itself, and closing its
    // descriptors again would show here.
    EXPECT_EQ(calls_made, "close 11 remove .t0.part in 13 close 13");
}

// Runs the test once for each way a member can be refused, under the suite name
// cases/member_refused.
INSTANTIATE_TEST_SUITE_P(cases, member_refused, ::testing::ValuesIn(member_cases));

}  // namespace
