#pragma once

#include <chrono>
#include <cstddef>
#include <httplib.h>

// How long a connection may take over each part of a request. httplib's own read timeout
// counts from one read to the next, so a client that sends a byte every second or two would
// hold a worker for as long as it likes.
struct RequestDeadlines {
    // Waiting for a request to begin: the first on a new connection, or the next on a kept-alive
    // one.
    std::chrono::seconds idle{5};
    // Request line and headers, counted from when a worker takes the connection up for its
    // first request and from the first byte for later ones.
    std::chrono::seconds headers{10};
    // Body, counted from the end of the headers: the longer of the floor and the declared
    // length at bodyBytesPerSecond.
    std::chrono::seconds bodyFloor{10};
    std::size_t bodyBytesPerSecond = 64 * 1024;
    // A body of unknown length (chunked, or read until the connection closes), or a declared
    // length beyond this, is given the time of this many bytes.
    std::size_t largestBody = 50u * 1024u * 1024u;
};

// An httplib server that reads each connection through a stream of its own, which fails a read
// once the request's current part is past its deadline, and waits for the next request on a
// kept-alive connection no longer than the keep-alive timeout. It sets httplib's post-routing
// handler itself.
class DeadlineServer : public httplib::Server {
public:
    explicit DeadlineServer(const RequestDeadlines& deadlines);

    // Call once bound. httplib listens with a backlog of 5, fixed when the library was built:
    // beyond that, connections that arrive together are dropped by the system, and a client
    // that has not sent anything yet is never told.
    bool widenListenBacklog();

    // The time a request's body is given, from its headers.
    std::chrono::milliseconds bodyTime(const httplib::Request& request) const;

    // For the error handler, which runs on the connection's worker thread: whether the request
    // being answered ran out of time, and a way to end the connection after this reply. What
    // follows a request that could not be read whole is not the start of another.
    static bool requestTimedOut();
    static void closeAfterReply();

private:
    bool process_and_close_socket(socket_t sock) override;

    RequestDeadlines m_deadlines;
};
