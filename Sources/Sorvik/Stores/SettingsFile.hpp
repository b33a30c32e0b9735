#pragma once
// The preferences' file (~/.config/Sorvik/Sorvik.conf): read once when made, then served from
// memory; every change is written by a thread of its own, so that a slow or stalled home folder
// never holds the GUI thread up.
#include <QSettings>
#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>

#include "Sorvik/Stores/Preferences.hpp"

namespace sorvik::app {

class SettingsFile final : public PreferenceStorage {
public:
    /// The app's own file, as `QSettings` names it for the application's organisation and name.
    SettingsFile();
    /// The file at `path`, in the same format.
    explicit SettingsFile(const QString& path);
    /// Waits a moment for the writes handed over; a writer that cannot finish is left behind.
    ~SettingsFile() override;
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    QString string(const QString& key, const QString& fallback) const override;
    bool boolean(const QString& key, bool fallback) const override;
    void setString(const QString& key, const QString& value) override;
    void setBoolean(const QString& key, bool value) override;
    bool flush(std::chrono::milliseconds patience) override;
    std::function<void(std::stop_token)> writtenWaiter(std::chrono::milliseconds patience) override;

private:
    struct Writer;
    void start(QSettings& reading);
    void hand(const QString& key, const QVariant& value);

    MemoryPreferenceStorage values_;
    std::shared_ptr<Writer> writer_;
};

}  // namespace sorvik::app
