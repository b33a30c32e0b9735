#include "Sorvik/Stores/Preferences.hpp"

#include <mutex>
#include <string>

#include "SorvikCore/Localization.hpp"

namespace sorvik::app {

namespace {

// The core's language provider is a plain function that may run on any thread, and every text
// asks it: the language is worked out when the preference is set (the environment of a running
// process stays as it was) and kept here under a lock.
std::mutex languageMutex;
std::string languageCode;

std::string currentCode() {
    std::lock_guard lock(languageMutex);
    return languageCode;
}

void mirrorLanguage(const QString& value) {
    LanguageSettings settings = InterfaceLanguage::environmentSettings();
    settings.preference = value.toStdString();
    std::string code = InterfaceLanguage::code(settings);
    std::lock_guard lock(languageMutex);
    languageCode = std::move(code);
}

}  // namespace

QString MemoryPreferenceStorage::string(const QString& key, const QString& fallback) const {
    const auto it = values_.find(key);
    return it == values_.end() ? fallback : it->toString();
}

bool MemoryPreferenceStorage::boolean(const QString& key, bool fallback) const {
    const auto it = values_.find(key);
    return it == values_.end() ? fallback : it->toBool();
}

void MemoryPreferenceStorage::setString(const QString& key, const QString& value) {
    values_[key] = value;
    ++writes_;
}

void MemoryPreferenceStorage::setBoolean(const QString& key, bool value) {
    values_[key] = value;
    ++writes_;
}

Preferences::Preferences(std::unique_ptr<PreferenceStorage> storage, QObject* parent)
    : QObject(parent), storage_(std::move(storage)) {
    mirrorLanguage(language());
    InterfaceLanguage::installProvider(&currentCode);
}

Preferences::~Preferences() { InterfaceLanguage::installProvider(nullptr); }

QString Preferences::language() const { return storage_->string(languageKey, QStringLiteral("system")); }

QString Preferences::appearance() const { return storage_->string(appearanceKey, QStringLiteral("system")); }

bool Preferences::revealAfterExport() const { return storage_->boolean(revealKey, false); }

QString Preferences::interfaceCode() const { return QString::fromStdString(currentCode()); }

void Preferences::setLanguage(const QString& value) {
    if (value == language()) return;
    storage_->setString(languageKey, value);
    mirrorLanguage(value);
    emit languageChanged();
}

void Preferences::setAppearance(const QString& value) {
    if (value == appearance()) return;
    storage_->setString(appearanceKey, value);
    emit appearanceChanged();
}

QString Preferences::windowPlacement() const { return storage_->string(windowPlacementKey, QString()); }

void Preferences::setWindowPlacement(const QString& value) {
    if (value != windowPlacement()) storage_->setString(windowPlacementKey, value);
}

QString Preferences::lastExportFolder() const { return storage_->string(lastExportFolderKey, {}); }

void Preferences::setLastExportFolder(const QString& folder) {
    if (folder != lastExportFolder()) storage_->setString(lastExportFolderKey, folder);
}

namespace {
QString chooserKey(const QString& purpose) { return QStringLiteral("choosers/") + purpose; }
}  // namespace

QString Preferences::chooserFolder(const QString& purpose) const { return storage_->string(chooserKey(purpose), {}); }

void Preferences::setChooserFolder(const QString& purpose, const QString& folder) {
    if (folder != chooserFolder(purpose)) storage_->setString(chooserKey(purpose), folder);
}

void Preferences::setRevealAfterExport(bool value) {
    if (value == revealAfterExport()) return;
    storage_->setBoolean(revealKey, value);
    emit revealAfterExportChanged();
}

}  // namespace sorvik::app
