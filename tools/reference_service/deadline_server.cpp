#include "deadline_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a wait looks whether the server is stopping.
constexpr auto stopCheckInterval = 100ms;
// After an error reply, what the client still sends is read and dropped for this long (or this
// much): closing a socket with unread bytes resets the connection, and the client may then lose
// the reply it has not read yet.
constexpr auto lingerTime = 1s;
constexpr std::size_t lingerBytes = 1024 * 1024;

void addressOf(int (*lookUp)(int, sockaddr*, socklen_t*), int socket, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (lookUp(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(),
                    service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host.data();
    port = std::atoi(service.data());
}

// One connection's bytes for httplib. Reads fail once the current part of the request is past
// its deadline, whatever the time between single reads; the buffer lives as long as the
// connection, so a request sent right behind another is not lost.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t socket, Clock::duration readTimeout, Clock::duration writeTimeout,
                     const std::atomic<socket_t>& listening)
        : m_socket(socket)
        , m_readTimeout(readTimeout)
        , m_writeTimeout(writeTimeout)
        , m_listening(listening) {}

    bool is_readable() const override {
        return m_begin < m_end || waitFor(POLLIN, readLimit(Clock::now()), true);
    }
    bool is_writable() const override {
        return waitFor(POLLOUT, Clock::now() + m_writeTimeout, false);
    }

    ssize_t read(char* into, size_t size) override {
        if (m_begin == m_end) {
            // Large reads go straight to the caller; small ones (httplib reads headers a byte
            // at a time) through the buffer.
            if (size >= m_buffer.size())
                return receive(into, size);
            const ssize_t received = receive(m_buffer.data(), m_buffer.size());
            if (received <= 0)
                return received;
            m_begin = 0;
            m_end = static_cast<std::size_t>(received);
        }
        const std::size_t count = std::min(size, m_end - m_begin);
        std::memcpy(into, m_buffer.data() + m_begin, count);
        m_begin += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* from, size_t size) override {
        const auto until = Clock::now() + m_writeTimeout;
        // A reply under way is finished even when the server is stopping.
        while (waitFor(POLLOUT, until, false)) {
            const ssize_t sent = ::send(m_socket, from, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent >= 0)
                return sent;
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
        }
        return -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(::getpeername, m_socket, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(::getsockname, m_socket, ip, port);
    }
    socket_t socket() const override { return m_socket; }

    // Waits for a request to begin; false when none does by then, or the server is stopping.
    bool waitForRequest(Clock::time_point until) const {
        return m_begin < m_end || waitFor(POLLIN, until, true);
    }
    void setDeadline(Clock::time_point deadline) {
        m_deadline = deadline;
        m_timedOut = false;
    }
    bool timedOut() const { return m_timedOut; }
    void closeAfterReply() { m_closeAfterReply = true; }
    bool closingAfterReply() const { return m_closeAfterReply || m_timedOut; }

    // Reads and drops what the client still sends, for a short while, after the reply.
    void linger() {
        ::shutdown(m_socket, SHUT_WR);
        const auto until = Clock::now() + lingerTime;
        std::size_t dropped = 0;
        while (dropped < lingerBytes && waitFor(POLLIN, until, true)) {
            const ssize_t received =
                ::recv(m_socket, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
            if (received > 0)
                dropped += static_cast<std::size_t>(received);
            else if (received == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                return;
        }
    }

private:
    Clock::time_point readLimit(Clock::time_point now) const {
        return std::min(now + m_readTimeout, m_deadline);
    }

    ssize_t receive(char* into, std::size_t size) {
        for (;;) {
            const auto now = Clock::now();
            if (!waitFor(POLLIN, readLimit(now), true)) {
                // Silence past the read timeout counts as running out of time too.
                m_timedOut = m_listening != INVALID_SOCKET;
                return -1;
            }
            const ssize_t received = ::recv(m_socket, into, size, MSG_DONTWAIT);
            if (received >= 0)
                return received;
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
        }
    }

    // Whether the socket is ready for the events before `until`. Waits in short steps when
    // asked to notice a stopping server, which closes its listening socket.
    bool waitFor(short events, Clock::time_point until, bool untilStopped) const {
        for (;;) {
            if (untilStopped && m_listening == INVALID_SOCKET)
                return false;
            const auto now = Clock::now();
            if (now >= until)
                return false;
            auto step = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            if (untilStopped)
                step = std::min<std::chrono::milliseconds>(step, stopCheckInterval);
            pollfd watched{m_socket, events, 0};
            const int ready = ::poll(&watched, 1, static_cast<int>(step.count()));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    socket_t m_socket;
    Clock::duration m_readTimeout;
    Clock::duration m_writeTimeout;
    const std::atomic<socket_t>& m_listening;
    Clock::time_point m_deadline = Clock::time_point::max();
    bool m_timedOut = false;
    bool m_closeAfterReply = false;
    std::array<char, 16 * 1024> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

// The connection the calling worker thread is serving: httplib's handlers are not told.
thread_local ConnectionStream* servedConnection = nullptr;

bool headerContains(const httplib::Request& request, const char* name, std::string_view word) {
    std::string value = request.get_header_value(name);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value.find(word) != std::string::npos;
}

} // namespace

DeadlineServer::DeadlineServer(const RequestDeadlines& deadlines)
    : m_deadlines(deadlines) {
    set_keep_alive_timeout(m_deadlines.idle.count());
    // httplib adds its Keep-Alive header before this runs; a reply that ends the connection
    // says so instead.
    set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (servedConnection == nullptr || !servedConnection->closingAfterReply())
            return;
        response.headers.erase("Keep-Alive");
        response.headers.erase("Connection");
        response.set_header("Connection", "close");
    });
}

bool DeadlineServer::widenListenBacklog() {
    // Listening again on a listening socket only changes its backlog.
    return ::listen(svr_sock_, SOMAXCONN) == 0;
}

std::chrono::milliseconds DeadlineServer::bodyTime(const httplib::Request& request) const {
    std::size_t length = m_deadlines.largestBody;
    if (!headerContains(request, "Transfer-Encoding", "chunked") &&
        request.has_header("Content-Length")) {
        const std::string text = request.get_header_value("Content-Length");
        std::size_t declared = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), declared);
        if (error == std::errc() && end == text.data() + text.size())
            length = std::min(declared, m_deadlines.largestBody);
    }
    const std::chrono::milliseconds proportional(static_cast<std::chrono::milliseconds::rep>(
        length * 1000 / m_deadlines.bodyBytesPerSecond));
    return std::max<std::chrono::milliseconds>(m_deadlines.bodyFloor, proportional);
}

bool DeadlineServer::requestTimedOut() {
    return servedConnection != nullptr && servedConnection->timedOut();
}

void DeadlineServer::closeAfterReply() {
    if (servedConnection != nullptr)
        servedConnection->closeAfterReply();
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    const auto takenUp = Clock::now();
    ConnectionStream connection(
        sock,
        std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
        std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_),
        svr_sock_);
    servedConnection = &connection;
    const auto idle = std::chrono::seconds(keep_alive_timeout_sec_);
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        const bool first = left == keep_alive_max_count_;
        if (!connection.waitForRequest((first ? takenUp : Clock::now()) + idle))
            break;
        connection.setDeadline((first ? takenUp : Clock::now()) + m_deadlines.headers);
        bool closedByClient = false;
        // Called once the headers are in, before the body is read.
        const auto headersRead = [this, &connection](httplib::Request& request) {
            connection.setDeadline(Clock::now() + bodyTime(request));
        };
        served = process_request(connection, left == 1, closedByClient, headersRead);
        if (!served || closedByClient || connection.closingAfterReply())
            break;
    }
    if (connection.closingAfterReply())
        connection.linger();
    servedConnection = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}
