/*
 * Implements the native socket calls over POSIX sockets. Each function wraps one or a few system
 * calls and keeps no state between calls. Every socket it creates is non-blocking and
 * close-on-exec from the start. EAGAIN and EWOULDBLOCK are reported as WouldBlock with error 0,
 * and other failures carry the saved errno.
 */
#include "net/native_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace taxi::net::native {

namespace {

constexpr int kListenBacklog = SOMAXCONN;

// Both codes are checked because they are allowed to be different values.
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Our own socket calls are never interrupted on purpose; a signal handler elsewhere in the process
// may still land in one.
template <typename Call> auto retryInterrupted(Call call) {
    // Only a negative result with errno EINTR repeats the call; success and every other failure
    // come back at once.
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

// Any address that is not an IPv6 one binds as IPv4, the wildcard included: the terminals reach the
// service over IPv4.
socklen_t toSockaddr(const QHostAddress& address, quint16 port, sockaddr_storage& storage) {
    // The zeroing leaves the fields that are not set, such as the IPv6 flow and scope fields and
    // the IPv4 padding, at zero for bind.
    std::memset(&storage, 0, sizeof storage);
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6.sin6_addr, bytes.c, sizeof bytes.c);
        return sizeof in6;
    }
    auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(port);
    // An IPv4 address is converted to network byte order; every other non-IPv6 address, the Any
    // wildcard included, binds to INADDR_ANY.
    in4.sin_addr.s_addr = address.protocol() == QAbstractSocket::IPv4Protocol ? htonl(address.toIPv4Address())
                                                                              : htonl(INADDR_ANY);
    return sizeof in4;
}

HandleResult failure(int error) {
    return {Status::Failed, kInvalidHandle, error};
}

// A would-block result carries error 0, so a non-zero error always means a real failure.
TransferResult transferFailure(int error) {
    return wouldBlock(error) ? TransferResult{Status::WouldBlock, 0, 0}
                             : TransferResult{Status::Failed, 0, error};
}

} // namespace

HandleResult listenOn(const QHostAddress& address, quint16 port) {
    sockaddr_storage storage;
    const socklen_t length = toSockaddr(address, port, storage);
    // Setting non-blocking and close-on-exec in the socket call itself leaves no moment when the
    // descriptor blocks or could pass to an executed child.
    const int socket = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return failure(errno);
    }
    const int on = 1;
    // The chain stops at the first call that fails. errno is saved before close, because close may
    // overwrite it.
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 ||
        ::bind(socket, reinterpret_cast<const sockaddr*>(&storage), length) < 0 ||
        ::listen(socket, kListenBacklog) < 0) {
        const int error = errno;
        ::close(socket);
        return failure(error);
    }
    return {Status::Done, socket, 0};
}

AcceptResult acceptPending(Handle listening) {
    sockaddr_storage storage;
    socklen_t length = sizeof storage;
    // accept4 writes the actual address length back into length, so length is reset before every
    // try, including a retry after EINTR.
    const int socket = retryInterrupted([&] {
        length = sizeof storage;
        return ::accept4(int(listening), reinterpret_cast<sockaddr*>(&storage), &length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
    });
    if (socket >= 0) {
        return {Status::Done, socket, QHostAddress(reinterpret_cast<const sockaddr*>(&storage)), 0};
    }
    const int error = errno;
    return {wouldBlock(error) ? Status::WouldBlock : Status::Failed,
            kInvalidHandle,
            {},
            wouldBlock(error) ? 0 : error};
}

TransferResult receive(Handle socket, char* buffer, qsizetype capacity) {
    // recv returns 0 both for an orderly close and for a zero capacity, so callers must pass a
    // positive capacity or the result reads as EndOfStream.
    const ssize_t received =
        retryInterrupted([&] { return ::recv(int(socket), buffer, size_t(capacity), 0); });
    if (received > 0) {
        return {Status::Done, received, 0};
    }
    if (received == 0) {
        return {Status::EndOfStream, 0, 0};
    }
    return transferFailure(errno);
}

TransferResult sendSome(Handle socket, const char* data, qsizetype size) {
    const ssize_t sent =
        retryInterrupted([&] { return ::send(int(socket), data, size_t(size), MSG_NOSIGNAL); });
    if (sent >= 0) {
        return {Status::Done, sent, 0};
    }
    return transferFailure(errno);
}

bool setKeepAlive(Handle socket, const KeepAlive& keepAlive) {
    const auto set = [socket](int level, int option, int value) {
        return ::setsockopt(int(socket), level, option, &value, sizeof value) == 0;
    };
    // The && chain stops at the first option the system refuses, leaving later options unset and
    // errno from that refusal. The timing options are written even when on is false.
    return set(SOL_SOCKET, SO_KEEPALIVE, keepAlive.on ? 1 : 0) &&
           set(IPPROTO_TCP, TCP_KEEPIDLE, keepAlive.idleSeconds) &&
           set(IPPROTO_TCP, TCP_KEEPINTVL, keepAlive.intervalSeconds) &&
           set(IPPROTO_TCP, TCP_KEEPCNT, keepAlive.probes) &&
           set(IPPROTO_TCP, TCP_USER_TIMEOUT, keepAlive.unacknowledgedMilliseconds);
}

KeepAlive keepAlive(Handle socket) {
    const auto get = [socket](int level, int option) {
        int value = 0;
        socklen_t length = sizeof value;
        // A field the system will not report reads as -1; for the on flag a failure reads as
        // false.
        return ::getsockopt(int(socket), level, option, &value, &length) == 0 ? value : -1;
    };
    return {get(SOL_SOCKET, SO_KEEPALIVE) == 1, get(IPPROTO_TCP, TCP_KEEPIDLE),
            get(IPPROTO_TCP, TCP_KEEPINTVL), get(IPPROTO_TCP, TCP_KEEPCNT),
            get(IPPROTO_TCP, TCP_USER_TIMEOUT)};
}

quint16 localPort(Handle socket) {
    sockaddr_storage storage;
    socklen_t length = sizeof storage;
    // Port 0 stands for failure, since it names no port.
    if (::getsockname(int(socket), reinterpret_cast<sockaddr*>(&storage), &length) < 0) {
        return 0;
    }
    const in_port_t port = storage.ss_family == AF_INET6
                               ? reinterpret_cast<const sockaddr_in6&>(storage).sin6_port
                               : reinterpret_cast<const sockaddr_in&>(storage).sin_port;
    return ntohs(port);
}

void closeHandle(Handle socket) {
    // Retrying close after EINTR could close a descriptor another part of the program just received.
    ::close(int(socket));
}

} // namespace taxi::net::native
