#pragma once

#include <unistd.h>

namespace qrx {

// A file descriptor that is closed when its owner goes away; ownership moves, or is handed over
// with release().
class QRXFileDescriptor
{
public:
    explicit QRXFileDescriptor(int fd = -1) : m_fd(fd) {}
    ~QRXFileDescriptor() { reset(); }
    QRXFileDescriptor(QRXFileDescriptor &&other) noexcept : m_fd(other.release()) {}
    QRXFileDescriptor &operator=(QRXFileDescriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    QRXFileDescriptor(const QRXFileDescriptor &) = delete;
    QRXFileDescriptor &operator=(const QRXFileDescriptor &) = delete;

    int get() const { return m_fd; }
    // The descriptor, which the caller now closes.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
};

} // namespace qrx
