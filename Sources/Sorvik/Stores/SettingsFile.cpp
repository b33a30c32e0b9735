#include "Sorvik/Stores/SettingsFile.hpp"

#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace sorvik::app {

/// Shared with its thread, which may outlive the storage when the file system stopped answering.
struct SettingsFile::Writer {
    QString path;
    std::mutex mutex;
    std::condition_variable wake;      // the thread: something to write, or the end
    std::condition_variable_any done;  // the waiters: `written` moved
    QVariantMap pending;               // guarded: the latest value of each key not yet handed to the file
    std::uint64_t handed = 0;          // guarded: changes handed over so far
    std::uint64_t written = 0;         // guarded: of them, in the file (or failed to be)
    bool ending = false;               // guarded
    std::thread thread;

    std::uint64_t handedSoFar() {
        std::lock_guard lock(mutex);
        return handed;
    }
    /// True once the changes up to `target` are in the file; false when stopped or out of patience.
    bool waitFor(std::uint64_t target, std::stop_token stop, std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, stop, patience, [&] { return written >= target; });
    }

    void run() {
        // Its own object: QSettings may be used from several threads, one object per thread.
        QSettings file(path, QSettings::NativeFormat);
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return ending || !pending.isEmpty(); });
            if (pending.isEmpty()) return;
            const QVariantMap batch = std::exchange(pending, {});
            const std::uint64_t upTo = handed;
            lock.unlock();
            for (auto it = batch.begin(); it != batch.end(); ++it) file.setValue(it.key(), it.value());
            // Merges with what other processes wrote since, under QSettings' own lock file.
            file.sync();
            lock.lock();
            written = upTo;
            done.notify_all();
        }
    }
};

SettingsFile::SettingsFile() {
    QSettings reading;
    start(reading);
}

SettingsFile::SettingsFile(const QString& path) {
    QSettings reading(path, QSettings::NativeFormat);
    start(reading);
}

void SettingsFile::start(QSettings& reading) {
    for (const QString& key : reading.allKeys()) values_.setString(key, reading.value(key).toString());
    writer_ = std::make_shared<Writer>();
    writer_->path = reading.fileName();
    writer_->thread = std::thread([writer = writer_] { writer->run(); });
}

SettingsFile::~SettingsFile() {
    // A file system that does not answer keeps only the writer's thread.
    const bool finished = flush(std::chrono::milliseconds(500));
    {
        std::lock_guard lock(writer_->mutex);
        writer_->ending = true;
    }
    writer_->wake.notify_all();
    if (finished) {
        writer_->thread.join();
    } else {
        writer_->thread.detach();
    }
}

QString SettingsFile::string(const QString& key, const QString& fallback) const {
    return values_.string(key, fallback);
}

bool SettingsFile::boolean(const QString& key, bool fallback) const { return values_.boolean(key, fallback); }

void SettingsFile::setString(const QString& key, const QString& value) {
    values_.setString(key, value);
    hand(key, value);
}

void SettingsFile::setBoolean(const QString& key, bool value) {
    values_.setBoolean(key, value);
    hand(key, value);
}

void SettingsFile::hand(const QString& key, const QVariant& value) {
    {
        std::lock_guard lock(writer_->mutex);
        writer_->pending.insert(key, value);
        ++writer_->handed;
    }
    writer_->wake.notify_one();
}

std::function<void(std::stop_token)> SettingsFile::writtenWaiter(std::chrono::milliseconds patience) {
    return [writer = writer_, target = writer_->handedSoFar(), patience](std::stop_token stop) {
        writer->waitFor(target, std::move(stop), patience);
    };
}

bool SettingsFile::flush(std::chrono::milliseconds patience) {
    return writer_->waitFor(writer_->handedSoFar(), {}, patience);
}

}  // namespace sorvik::app
