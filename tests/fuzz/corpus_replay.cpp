// runtime_fuzz_replay: feeds every file of the fuzz corpus, once each, to the
// fuzz target's LLVMFuzzerTestOneInput, for a build tree without libFuzzer
// (g++, here under AddressSanitizer and UndefinedBehaviorSanitizer). What the
// target finds is reported the way it reports it when fuzzing: a failed check
// or a sanitizer report ends the run. An input that runs longer than
// input_seconds_limit ends it too, naming the file, as libFuzzer's -timeout
// does.
//
//     runtime_fuzz_replay CORPUS_DIR_OR_FILE...
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr unsigned input_seconds_limit = 5;

// The file being run, for the hang report; a fixed buffer, as the signal
// handler may only write() it.
char current_input[4096];

void on_hang(int) {
    static const char head[] = "runtime_fuzz_replay: an input ran for over its time limit: ";
    (void)!write(STDERR_FILENO, head, sizeof head - 1);
    (void)!write(STDERR_FILENO, current_input, std::char_traits<char>::length(current_input));
    (void)!write(STDERR_FILENO, "\n", 1);
    _exit(1);
}

// Every regular file under the arguments, sorted, so a run is repeatable.
std::vector<std::filesystem::path> inputs(int argc, char** argv) {
    std::vector<std::filesystem::path> found;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path root(argv[i]);
        if (std::filesystem::is_directory(root)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
                if (entry.is_regular_file()) found.push_back(entry.path());
        } else {
            found.push_back(root);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const auto files = inputs(argc, argv);
    if (files.empty()) {
        std::fputs("runtime_fuzz_replay: no inputs (give the corpus directory)\n", stderr);
        return 2;
    }
    std::signal(SIGALRM, on_hang);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "runtime_fuzz_replay: cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string name = file.string();
        const std::size_t kept = std::min(name.size(), sizeof current_input - 1);
        std::copy_n(name.data(), kept, current_input);
        current_input[kept] = '\0';
        alarm(input_seconds_limit);
        LLVMFuzzerTestOneInput(data.data(), data.size());
        alarm(0);
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}
