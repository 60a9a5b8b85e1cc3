// A child for the process tests: "exit N", "args FILE ...", "cwd FILE" or "wait".
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "args" && argc > 2) {
        std::ofstream out(argv[2]);
        for (int i = 3; i < argc; ++i) out << argv[i] << '\n';
        return 0;
    }
    if (mode == "cwd" && argc > 2) {
        char buffer[4096];
        std::ofstream out(argv[2]);
        if (getcwd(buffer, sizeof buffer) != nullptr) out << buffer;
        return 0;
    }
    if (mode == "wait") {
        while (true) pause();
    }
    return 100;
}
