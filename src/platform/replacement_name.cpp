/*
 * Builds the name in one pass: target is split after its last separator, the file part is
 * shortened if long, and six characters drawn from the caller's seed are appended, the advanced
 * seed staying with the caller for a retry.
 */
#include "platform/replacement_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool copy_path(char (&to)[output_path_room], const char *from)
{
    const std::size_t n = std::strlen(from);
    // The terminating null needs a byte too; on refusal `to` is left unwritten.
    if (n >= sizeof to)
        return false;
    std::memcpy(to, from, n + 1);
    return true;
}

int replacement_name(const char *target, const char *separators, std::uint64_t &seed,
                     char (&name)[output_path_room])
{
    std::size_t folder = 0;
    for (std::size_t k = 0; target[k] != '\0'; ++k)
        if (std::strchr(separators, target[k]) != nullptr)
            folder = k + 1;
    const char *own = target + folder;
    // An empty name (a path that is empty or ends in a separator) is no
    // file to rename over.
    if (*own == '\0')
        return *target == '\0' ? ENOENT : EISDIR;
    std::size_t length = std::strlen(own);
    constexpr std::size_t longest_kept = 200;
    if (length > longest_kept) {
        length = longest_kept;
        // own[length] is the first byte dropped. While it is a UTF-8 continuation byte the cut
        // moves back: a two-byte character at 199 and 200 gives length 199.
        while (length > 0 && (static_cast<unsigned char>(own[length]) & 0xC0) == 0x80)
            --length;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char mark[7];
    for (std::size_t k = 0; k < 6; ++k) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        mark[k] = letters[(seed >> 33) % (sizeof letters - 1)];
    }
    mark[6] = '\0';
    const int n = std::snprintf(name, sizeof name, "%.*s.%.*s.%s.part", int(folder), target, int(length), own, mark);
    // snprintf returns the length it wanted, so a larger n means a cut name.
    return n > 0 && std::size_t(n) < sizeof name ? 0 : ENAMETOOLONG;
}
