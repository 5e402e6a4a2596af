#pragma once

#include <QHostAddress>
#include <QTcpServer>

// A loopback port that nothing listens on (0 when none could be had): a connection to it is
// refused, and a server can take it later.
inline quint16 closedLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}
