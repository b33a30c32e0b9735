#pragma once
// The store's seams on the desktop: Qt's file chooser, the question before quitting unsaved, the
// clipboard, the file manager over D-Bus or xdg-open, the system tray and the system clock.
#include <QDBusConnection>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "Sorvik/Stores/Platform.hpp"
#include "Sorvik/Support/AnswerWithin.hpp"

namespace sorvik::app {

class Preferences;

class QtPlatform : public Platform {
public:
    /// Choosers are modal to `window` when it is set.
    void setWindow(QWidget* window) { window_ = window; }
    /// Where each chooser's last folder is remembered; none when not set.
    void setPreferences(Preferences* preferences) { preferences_ = preferences; }

    std::vector<std::filesystem::path> choose(const ChooserRequest& request) override;
    void copyText(const std::string& text) override;
    void reveal(const std::filesystem::path& path, std::function<void()> unopened) override;
    void open(const std::filesystem::path& path, std::function<void()> unopened) override;
    UnsavedQuitChoice askUnsavedQuit(const UnsavedQuitRequest& request) override;
    Date now() override;
    /// Whether the desktop shows tray icons; without one the app cannot run with no window.
    virtual bool hasSystemTray();

private:
    QPointer<QWidget> window_;
    Preferences* preferences_ = nullptr;
};

/// Where a chooser opens: the folder shown, and the entry chosen in it (empty for none).
struct ChooserStart {
    QString folder;
    QString selected;
};

/// What the choosers' folders left unanswered, for the whole process.
const std::shared_ptr<AnswerMemory>& chooserFolderMemory();

/// The last folder chosen for the same purpose (`last`, empty when none), shown chosen in its
/// parent when folders are chosen; the home folder when it is gone, or when it does not answer
/// within `limit` (a NAS that is down must not hold the window). A folder that did not answer is
/// not asked again, and the home folder shown at once, until its question returns.
ChooserStart chooserStart(const QString& last, bool choosingFolders,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(500),
                          const std::shared_ptr<AnswerMemory>& memory = chooserFolderMemory());

/// Shows the item selected in the file manager over `bus`; where there is no bus, or no answer
/// within `limit`, opens its folder with xdg-open, and calls `unopened` when that fails too.
void revealOverBus(const QDBusConnection& bus, const std::filesystem::path& path, std::function<void()> unopened,
                   std::chrono::milliseconds limit = std::chrono::seconds(3));

/// A path as Qt text and back, keeping the file system's bytes.
QString pathText(const std::filesystem::path& path);
std::filesystem::path pathFromText(const QString& text);

}  // namespace sorvik::app
