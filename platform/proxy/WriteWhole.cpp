/*
 * Sends the text piece by piece until every byte is out, since one call may take only part of it;
 * a descriptor that is no socket falls back from send to write.
 */
#include "platform/proxy/WriteWhole.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

ssize_t WriteSome(int fd, const char* p, std::size_t n) {
    const ssize_t nSent = ::send(fd, p, n, MSG_NOSIGNAL);
    return nSent < 0 && errno == ENOTSOCK ? ::write(fd, p, n) : nSent;
}

} // namespace

bool WriteWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = WriteSome(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too, or the loop could spin without advancing.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
