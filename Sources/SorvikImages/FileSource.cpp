#include "SorvikImages/FileSource.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik::images::parts {

/// The state of one source: the shared file and its own position.
struct SourceCallbacks {
    std::shared_ptr<FileReading> reading;
    gint64 position = 0;

    static void failed(FileReading& reading, int error) {
        int none = 0;
        reading.error_.compare_exchange_strong(none, error, std::memory_order_relaxed);
    }

    static gint64 read(VipsSourceCustom*, void* buffer, gint64 length, SourceCallbacks* self) {
        FileReading& reading = *self->reading;
        for (;;) {
            const ssize_t n = ::pread(reading.fd_, buffer, static_cast<size_t>(length), self->position);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failed(reading, errno);
                return -1;
            }
            self->position += n;
            return n;
        }
    }

    static gint64 seek(VipsSourceCustom*, gint64 offset, int whence, SourceCallbacks* self) {
        gint64 base = 0;
        if (whence == SEEK_CUR) {
            base = self->position;
        } else if (whence == SEEK_END) {
            struct stat info {};
            if (::fstat(self->reading->fd_, &info) != 0) {
                failed(*self->reading, errno);
                return -1;
            }
            base = info.st_size;
        } else if (whence != SEEK_SET) {
            return -1;
        }
        if (base + offset < 0) return -1;
        self->position = base + offset;
        return self->position;
    }

    static void destroy(gpointer data, GClosure*) { delete static_cast<SourceCallbacks*>(data); }
};

FileReading::FileReading(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
    if (fd_ < 0) openError_ = errno;
}

FileReading::~FileReading() {
    if (fd_ >= 0) ::close(fd_);
}

VipsSource* FileReading::newSource(const std::shared_ptr<FileReading>& reading) {
    if (reading->fd_ < 0) return nullptr;
    VipsSourceCustom* source = vips_source_custom_new();
    if (!source) return nullptr;
    // Each signal holds its own copy of the state; the source's position is shared by both.
    auto* callbacks = new SourceCallbacks{reading, 0};
    g_signal_connect_data(source, "read", G_CALLBACK(SourceCallbacks::read), callbacks, SourceCallbacks::destroy,
                          GConnectFlags(0));
    g_signal_connect_data(source, "seek", G_CALLBACK(SourceCallbacks::seek), callbacks, nullptr, GConnectFlags(0));
    return VIPS_SOURCE(source);
}

std::uint64_t FileReading::size() const {
    struct stat info {};
    return fd_ >= 0 && ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void FileReading::throwIfFailed() const {
    const int error = openError_ ? openError_ : error_.load(std::memory_order_relaxed);
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot read");
}

}  // namespace sorvik::images::parts
