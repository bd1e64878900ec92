// The replay program of the test build: every fuzz target run once on each file of its corpus and regression
// folders, so that an input that once broke a target keeps passing. A failing input ends the program through the
// sanitizers or the target's own check, after its path was printed.
//
//   quellix_fuzz_replay <fuzz folder>               every target, <folder>/corpus/<target> and regressions/<target>
//   quellix_fuzz_replay <fuzz folder> <target>      one target
//   quellix_fuzz_replay --file <target> <file>...   the given files through one target
#include "support/fuzz_target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::fuzz {

namespace {

struct Target {
    std::string_view name;
    FuzzFunction function;
};

std::vector<Target>& targets()
{
    static std::vector<Target> list;
    return list;
}

Target const* find_target(std::string_view name)
{
    for (auto const& target : targets()) {
        if (target.name == name)
            return &target;
    }
    return nullptr;
}

bool run_file(Target const& target, std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    std::vector<uint8_t> const bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(target.name.size()), target.name.data(), path.string().c_str());
    target.function(bytes);
    return true;
}

// Every regular file below the folder, in name order so that runs are repeatable; a missing folder holds none.
std::size_t run_folder(Target const& target, std::filesystem::path const& folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return 0;
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::size_t run = 0;
    for (auto const& path : files)
        run += run_file(target, path) ? 1 : 0;
    return run;
}

int usage()
{
    std::fprintf(stderr,
        "usage: quellix_fuzz_replay <fuzz folder> [target]\n"
        "       quellix_fuzz_replay --file <target> <file>...\n");
    return 2;
}

}

Registration::Registration(char const* name, FuzzFunction function) { targets().push_back({ name, function }); }

}

int main(int argc, char** argv)
{
    using namespace quellix::fuzz;
    if (argc < 2)
        return usage();
    std::string_view const first = argv[1];
    if (first == "--file") {
        if (argc < 4)
            return usage();
        auto const* target = find_target(argv[2]);
        if (target == nullptr)
            return usage();
        for (int i = 3; i < argc; ++i) {
            if (!run_file(*target, argv[i]))
                return 1;
        }
        return 0;
    }
    std::filesystem::path const folder = first;
    std::size_t total = 0;
    for (auto const& target : targets()) {
        if (argc > 2 && target.name != argv[2])
            continue;
        std::size_t const corpus = run_folder(target, folder / "corpus" / target.name);
        std::size_t const regressions = run_folder(target, folder / "regressions" / target.name);
        if (corpus == 0) {
            std::fprintf(stderr, "target %.*s has no corpus in %s\n", static_cast<int>(target.name.size()),
                target.name.data(), folder.string().c_str());
            return 1;
        }
        std::printf("%.*s: %zu corpus and %zu regression inputs passed\n", static_cast<int>(target.name.size()),
            target.name.data(), corpus, regressions);
        total += corpus + regressions;
    }
    if (total == 0)
        return usage();
    return 0;
}
