#pragma once
// Starts the kernel writing a file's new bytes to disk while the file is still being
// written, a few megabytes at a time. The fsync that ends the file then finds little
// left to do: a progress bar at its end does not stand still for seconds while a
// gigabyte of dirty pages goes to a slow disk. Only starts the writing; never waits.

#include <QtGlobal>
#include <fcntl.h>

class TWriteBehind {
public:
    explicit TWriteBehind(int fd) : m_fd(fd) {}

    // The file's bytes up to `end` have been written.
    void Written(quint64 end)
    {
        if (m_fd < 0 || end < m_started + kStep)
            return;
        // A file system without it only loses the head start.
        ::sync_file_range(m_fd, static_cast<off64_t>(m_started), static_cast<off64_t>(end - m_started), SYNC_FILE_RANGE_WRITE);
        m_started = end;
    }

private:
    static constexpr quint64 kStep = 8 * 1024 * 1024;
    int m_fd;
    quint64 m_started = 0;
};
