// The reference login and analysis service of Zelbrin App: what the client's default settings
// point at, so that the whole road from photo to announcement runs on one machine.

#include "account_store.h"
#include "analysis_endpoint.h"
#include "data_folder.h"
#include "deadline_server.h"
#include "http_replies.h"
#include "login_endpoint.h"
#include "password_input.h"
#include "service_options.h"
#include "token_registry.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <httplib.h>
#include <pthread.h>
#include <semaphore>
#include <sodium.h>
#include <string>
#include <thread>

namespace {

// Handlers that run at once: as many as there were workers before their number was raised.
constexpr std::ptrdiff_t handlersAtOnce = 4;

// Holds one of the handler slots for its lifetime.
class HandlerSlot {
public:
    explicit HandlerSlot(std::counting_semaphore<>& slots)
        : m_slots(slots) {
        m_slots.acquire();
    }
    ~HandlerSlot() { m_slots.release(); }
    HandlerSlot(const HandlerSlot&) = delete;
    HandlerSlot& operator=(const HandlerSlot&) = delete;

private:
    std::counting_semaphore<>& m_slots;
};

bool isLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

int addAccount(const CommandLine& line) {
    const std::filesystem::path folder =
        line.options.dataFolder.empty() ? defaultDataFolder() : line.options.dataFolder;
    if (!AccountStore::isUsableEmail(line.email)) {
        std::fprintf(stderr, "\"%s\" is not a usable e-mail address\n", line.email.c_str());
        return 2;
    }
    prepareDataFolder(folder);
    std::string password = readPassword();
    AccountStore accounts(folder);
    const bool replaced = accounts.setPassword(line.email, password);
    sodium_memzero(password.data(), password.size());
    std::printf("%s %s in %s\n", replaced ? "Changed the password of" : "Added", line.email.c_str(),
                accounts.filePath().c_str());
    return 0;
}

int serve(const ServiceOptions& options) {
    const std::filesystem::path folder =
        options.dataFolder.empty() ? defaultDataFolder() : options.dataFolder;
    prepareDataFolder(folder);
    AccountStore accounts(folder);
    accounts.prepareChecks();
    TokenRegistry tokens(options.tokenLifetime);
    const LoginEndpoint login(accounts, tokens);
    const AnalysisEndpoint analysis(tokens, options.maxImagePixels);

    RequestDeadlines deadlines;
    deadlines.largestBody = options.maxUploadBytes;
    DeadlineServer server(deadlines);
    // A worker serves one connection at a time, however slowly its client sends, so there are
    // many; they cost a thread each and whatever request body they hold.
    const auto workers = static_cast<std::size_t>(options.workers);
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server.set_payload_max_length(options.maxUploadBytes);
    // More workers must not mean more memory-hungry work at once: a password check takes
    // 64 MiB and a decoded photo up to 150 MB.
    std::counting_semaphore<> handlerSlots(handlersAtOnce);
    const auto limited = [&handlerSlots](const auto& endpoint) {
        return [&handlerSlots, &endpoint](const httplib::Request& request,
                                          httplib::Response& response) {
            const HandlerSlot slot(handlerSlots);
            endpoint.handle(request, response);
        };
    };
    server.Post("/auth/login/", limited(login));
    server.Post("/post/", limited(analysis));
    // Replies the library makes itself (404, 413 for a body over the limit, 414 for a path too
    // long, ...) get a JSON body like the service's own, and end the connection: when a request
    // was not read whole, what follows it on the wire is not the start of another.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty())
            return;
        DeadlineServer::closeAfterReply();
        // A read that ran past its deadline makes httplib answer 400.
        if (response.status == 400 && DeadlineServer::requestTimedOut())
            return replyError(response, 408, "The request took too long to arrive.");
        switch (response.status) {
        case 404:
            return replyError(response, 404, "There is nothing at this address.");
        case 413:
            return replyError(response, 413, "The request body is too large.");
        default:
            return replyError(response, response.status, "The request could not be served.");
        }
    });
    server.set_exception_handler(
        [](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
            std::string what = "unknown failure";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                what = failure.what();
            } catch (...) {
            }
            std::fprintf(stderr, "%s %s failed: %s\n", request.method.c_str(), request.path.c_str(),
                         what.c_str());
            replyError(response, 500, "The service failed; see its log.");
        });
    // Method, path and status only: bodies and headers carry passwords and tokens.
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::fprintf(stderr, "%s %s -> %d\n", request.method.c_str(), request.path.c_str(),
                     response.status);
    });

    int port = options.port;
    if (port == 0)
        port = server.bind_to_any_port(options.host);
    else if (!server.bind_to_port(options.host, port))
        port = -1;
    if (port <= 0 || !server.widenListenBacklog()) {
        std::fprintf(stderr, "cannot listen on %s port %d\n", options.host.c_str(), options.port);
        return 1;
    }
    if (!isLoopback(options.host)) {
        std::fprintf(stderr, "warning: listening beyond this machine without TLS: passwords and "
                             "tokens cross the network in clear\n");
    }

    // SIGINT and SIGTERM stop the server from a thread of its own: a signal handler may not
    // call into the server. The signals stay blocked in every thread started from here on.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::atomic<bool> finished{false};
    std::thread stopper([&server, &finished, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        // A signal can come before the server has started to listen, when stopping would do
        // nothing; wait for it to run, then stop it once.
        while (!finished) {
            if (server.is_running()) {
                server.stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // Tests and scripts wait for this line; with --port 0 it is the only way to learn the port.
    std::printf("listening on http://%s:%d (data folder %s)\n", options.host.c_str(), port,
                folder.c_str());
    std::fflush(stdout);
    const bool listened = server.listen_after_bind();

    // Wake the stopper if the server ended by itself (the signal stays blocked everywhere, so it
    // is lost harmlessly if the stopper has already gone).
    finished = true;
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return listened ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string program =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "zelbrin-reference-service";
    try {
        if (sodium_init() < 0) {
            std::fprintf(stderr, "libsodium cannot start\n");
            return 1;
        }
        const CommandLine line = parseCommandLine(argc, argv);
        switch (line.command) {
        case Command::Help:
            std::fputs(usageText(program).c_str(), stdout);
            return 0;
        case Command::AddAccount:
            return addAccount(line);
        case Command::Serve:
            return serve(line.options);
        }
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\n\n%s", program.c_str(), error.what(),
                     usageText(program).c_str());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        return 1;
    }
    return 1;
}
