/*
 * Turns the argument list into a CommandLine. Options fill ServiceOptions in the order they
 * appear, and a later option overwrites an earlier one of the same name. Words that do not start
 * with "--" are collected and read as the command only after every option is parsed, so options
 * may come before or after the command. Any mistake throws UsageError with a message saying what
 * was wrong. usageText gives the help text for these same rules.
 */
#include "service_options.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Accepts only a complete decimal number within [least, most]. from_chars must consume the whole
// text, so "80x", " 80" and "+80" fail, as do "-1" for the unsigned types and any value that
// overflows Number. For example, "--port=70000" throws "--port takes a whole number from 0 to
// 65535, not "70000"".
template <typename Number>
Number parseNumber(std::string_view option, std::string_view text, Number least, Number most) {
    Number value{};
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < least || value > most) {
        throw UsageError(std::string(option) + " takes a whole number from " +
                         std::to_string(least) + " to " + std::to_string(most) + ", not \"" +
                         std::string(text) + "\"");
    }
    return value;
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    ServiceOptions& options = line.options;
    std::vector<std::string_view> positional;

    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // The help flag returns at once, so arguments after it are never checked; an error in an
        // earlier argument still throws first.
        if (argument == "--help" || argument == "-h") {
            line.command = Command::Help;
            return line;
        }
        // A word with a single dash other than -h, such as "-p", is treated as a positional word.
        if (!argument.starts_with("--")) {
            positional.push_back(argument);
            continue;
        }
        // Both "--name value" and "--name=value".
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // Splits at the first '=', so a value may itself contain '='. "--port=" gives an empty
        // value, which parseNumber refuses.
        if (const auto equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        }
        // Only an option given as the last argument, with no '=', reaches this case.
        if (!value)
            throw UsageError(std::string(name) + " needs a value");

        if (name == "--host") {
            if (value->empty())
                throw UsageError("--host needs an address");
            options.host = std::string(*value);
        } else if (name == "--port") {
            options.port = parseNumber<int>(name, *value, 0, 65535);
        } else if (name == "--data") {
            if (value->empty())
                throw UsageError("--data needs a folder");
            options.dataFolder = std::filesystem::path(std::string(*value));
        } else if (name == "--token-lifetime") {
            // The upper bound is 366 days, which is 31,622,400 seconds.
            options.tokenLifetime =
                std::chrono::seconds(parseNumber<long>(name, *value, 1, 366L * 24 * 3600));
        } else if (name == "--max-upload-bytes") {
            // Accepts sizes from 1 KiB to 1 GiB.
            options.maxUploadBytes =
                parseNumber<std::size_t>(name, *value, 1024, std::size_t{1} << 30);
        } else if (name == "--max-image-pixels") {
            options.maxImagePixels =
                parseNumber<std::size_t>(name, *value, 1, std::size_t{1} << 30);
        } else if (name == "--workers") {
            options.workers = parseNumber<int>(name, *value, 1, 1024);
        } else {
            throw UsageError("unknown option " + std::string(name));
        }
    }

    // No command word at all means Serve, the default in CommandLine.
    if (positional.empty())
        return line;
    // "serve" is accepted only on its own; "serve x" falls through to the unknown-command error.
    if (positional.front() == "serve" && positional.size() == 1)
        return line;
    // add-account needs exactly one further word, which is stored as the e-mail without any check.
    if (positional.front() == "add-account") {
        if (positional.size() != 2)
            throw UsageError("add-account takes one e-mail address");
        line.command = Command::AddAccount;
        line.email = std::string(positional[1]);
        return line;
    }
    throw UsageError("unknown command \"" + std::string(positional.front()) + "\"");
}

// The defaults in this text are written out by hand and must match the initial values in
// ServiceOptions.
std::string usageText(const std::string& programName) {
    return "Usage:\n"
           "  " +
           programName +
           " [serve] [options]\n"
           "      Serves POST /auth/login/ and POST /post/ until interrupted.\n"
           "  " +
           programName +
           " [--data DIR] add-account EMAIL < password-file\n"
           "      Adds an account, or sets a new password for an existing one. The password is\n"
           "      read from standard input (one trailing line break is dropped); on a terminal\n"
           "      it is asked for without echo.\n"
           "\n"
           "Options:\n"
           "  --host ADDRESS           address to listen on (default 127.0.0.1)\n"
           "  --port N                 port to listen on (default 8000; 0 picks a free one)\n"
           "  --data DIR               data folder holding the accounts file (default\n"
           "                           $XDG_DATA_HOME/zelbrin-reference-service, else\n"
           "                           ~/.local/share/zelbrin-reference-service)\n"
           "  --token-lifetime SECONDS how long an access token stays valid (default 3600)\n"
           "  --max-upload-bytes N     largest request body accepted (default 52428800)\n"
           "  --max-image-pixels N     largest picture, in pixels, that is decoded\n"
           "                           (default 50000000)\n"
           "  --workers N              connections served at once (default 64)\n"
           "  --help                   this text\n";
}
