#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

// How the service runs; each field has a command-line option.
struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 8000;                  // 0 picks a free port, announced on standard output
    std::filesystem::path dataFolder; // empty: defaultDataFolder()
    std::chrono::seconds tokenLifetime{3600};
    std::size_t maxUploadBytes = 50u * 1024u * 1024u;
    // A compressed picture can stand for far more pixels than its size suggests; larger ones
    // are refused before they are decoded.
    std::size_t maxImagePixels = 50'000'000;
    // Connections served at once; idle and slow ones hold a worker until their deadline.
    int workers = 64;
};

enum class Command { Serve, AddAccount, Help };

struct CommandLine {
    Command command = Command::Serve;
    ServiceOptions options;
    std::string email; // add-account only
};

// A command line that cannot be understood; its text says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

CommandLine parseCommandLine(int argc, const char* const* argv);
std::string usageText(const std::string& programName);
