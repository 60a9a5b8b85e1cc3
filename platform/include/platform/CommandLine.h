#pragma once
// Command lines of the programs of this tree, parsed by CLI11: one way to answer --help and a
// wrong argument, so every program refuses nonsense the same way.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

namespace vt::cli {

// Parses; answers the exit status when the program should end here: 0 after --help (the text
// on standard output), 2 for a wrong command line (the reason and a hint on standard error).
inline std::optional<int> parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << app.get_name() << ": " << e.what() << "\n"
                  << "run " << app.get_name() << " --help for the usage\n";
        return 2;
    }
    return std::nullopt;
}

// The optional PORT argument of the stand-in servers: a number from 0 (a free port) to 65535.
inline CLI::Option* addPortArgument(CLI::App& app, int& port, const std::string& what) {
    return app.add_option("PORT", port, what + " (0: a free one)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
}

}  // namespace vt::cli
