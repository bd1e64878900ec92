// The report of a broken bound.
#include "support/fuzz_target.h"

#include <cstdio>
#include <cstdlib>

namespace quellix::fuzz {

void check_failed(char const* condition, char const* file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}

}
