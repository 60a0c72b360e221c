#pragma once
// A file descriptor owned by one object and closed with it.
#include <unistd.h>

#include <utility>

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    ~Descriptor() { Reset(); }

    // The descriptor; -1 when none is held.
    int Get() const { return m_fd; }
    // Closes the one held, if any, and holds fd instead.
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};
