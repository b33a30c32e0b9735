#pragma once
// A libvips source that reads an open file through our own callbacks, so that a read the
// machine fails (an I/O error of a disk or a mount) is told from a file that does not decode.
// It is never mapped: a page that cannot be read would end the process.
#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>

#include <vips/vips.h>

namespace sorvik::images::parts {

/// One open file read by libvips sources, with the first error a read or seek of it returned.
class FileReading {
public:
    /// Reads its own duplicate of `fd` (borrowed).
    explicit FileReading(int fd);
    ~FileReading();
    FileReading(const FileReading&) = delete;
    FileReading& operator=(const FileReading&) = delete;

    /// A new source reading the file from its start; null when one cannot be made.
    static VipsSource* newSource(const std::shared_ptr<FileReading>& reading);

    /// The file's size now; 0 when it cannot be told.
    std::uint64_t size() const;

    /// Throws the error a read of the file returned as std::system_error, if one did.
    void throwIfFailed() const;

private:
    friend struct SourceCallbacks;
    int fd_ = -1;
    std::atomic<int> error_{0};  // set by the sources' callbacks, on whichever thread reads
    int openError_ = 0;
};

}  // namespace sorvik::images::parts
