// kt4tool: writers for the game's data formats and the sample data set.
#include <cstdio>
#include <cstring>
#include <filesystem>

static int Usage(FILE* out) {
    std::fprintf(out, "usage: kt4tool <command> [args]\n"
                      "  sample <source dir> <output dir>   build the sample data set\n"
                      "  --help                             this text\n");
    return out == stdout ? 0 : 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return Usage(stdout);
    if (!std::strcmp(argv[1], "sample")) {
        if (argc != 4) return Usage(stderr);
        std::error_code ec;
        std::filesystem::create_directories(argv[3], ec);
        if (ec) {
            std::fprintf(stderr, "kt4tool: cannot create %s: %s\n", argv[3], ec.message().c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "kt4tool: unknown command %s\n", argv[1]);
    return Usage(stderr);
}
