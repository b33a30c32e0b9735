#pragma once
// The user's preferences (interface language, appearance, reveal after export) and what the app
// remembers between runs (window placement, choosers' folders, the last export's folder). Views
// bind to this object; the store reads it. The app keeps the values in `SettingsFile`.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace sorvik::app {

/// Where preference values are kept.
class PreferenceStorage {
public:
    virtual ~PreferenceStorage() = default;
    virtual QString string(const QString& key, const QString& fallback) const = 0;
    virtual bool boolean(const QString& key, bool fallback) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBoolean(const QString& key, bool value) = 0;
    /// Waits up to `patience` for the values set to reach where they are kept; false when they
    /// have not yet.
    virtual bool flush(std::chrono::milliseconds) { return true; }
    /// For another thread: waits up to `patience` (or until stopped) for the values set so far to
    /// be where they are kept. Holds nothing of this object.
    virtual std::function<void(std::stop_token)> writtenWaiter(std::chrono::milliseconds) { return {}; }
};

/// Values in memory only (tests).
class MemoryPreferenceStorage : public PreferenceStorage {
public:
    QString string(const QString& key, const QString& fallback) const override;
    bool boolean(const QString& key, bool fallback) const override;
    void setString(const QString& key, const QString& value) override;
    void setBoolean(const QString& key, bool value) override;
    /// Values set so far.
    int writes() const { return writes_; }

private:
    QVariantMap values_;
    int writes_ = 0;
};

class Preferences : public QObject {
    Q_OBJECT
public:
    static inline const QString languageKey = QStringLiteral("sorvikLanguage");
    static inline const QString appearanceKey = QStringLiteral("appearance");
    static inline const QString revealKey = QStringLiteral("revealAfterExport");
    static inline const QString windowPlacementKey = QStringLiteral("mainWindow");
    /// Stored under the name it had when it was cleared after every export.
    static inline const QString lastExportFolderKey = QStringLiteral("exportUnderWay");

    /// Installs the interface-language provider of the core's `L`, which reads this object's
    /// language from then on (from any thread).
    explicit Preferences(std::unique_ptr<PreferenceStorage> storage, QObject* parent = nullptr);
    ~Preferences() override;

    /// "system", "zh-Hans" or "en" as stored (default "system").
    QString language() const;
    /// "system", "light" or "dark" as stored (default "system"); other values mean "system".
    QString appearance() const;
    bool revealAfterExport() const;

    /// "zh-Hans" or "en": what the interface speaks now.
    QString interfaceCode() const;

    void setLanguage(const QString& value);
    void setAppearance(const QString& value);
    void setRevealAfterExport(bool value);

    /// Where the main window was when the app last hid or quit (see WindowPlacement); empty at first.
    QString windowPlacement() const;
    void setWindowPlacement(const QString& value);

    /// The folder the latest export wrote into, set as it starts: what a killed one left there is
    /// removed at the next start. Kept once it ends, so that exports into the same folder write
    /// no settings. Empty when none.
    QString lastExportFolder() const;
    void setLastExportFolder(const QString& folder);

    /// The folder the last chooser for `purpose` ended in (empty for none).
    QString chooserFolder(const QString& purpose) const;
    void setChooserFolder(const QString& purpose, const QString& folder);

    /// See `PreferenceStorage::flush`.
    bool flush(std::chrono::milliseconds patience) { return storage_->flush(patience); }
    /// See `PreferenceStorage::writtenWaiter`; empty where values are written at once.
    std::function<void(std::stop_token)> writtenWaiter(std::chrono::milliseconds patience) {
        return storage_->writtenWaiter(patience);
    }

signals:
    void languageChanged();
    void appearanceChanged();
    void revealAfterExportChanged();

private:
    std::unique_ptr<PreferenceStorage> storage_;
};

}  // namespace sorvik::app
