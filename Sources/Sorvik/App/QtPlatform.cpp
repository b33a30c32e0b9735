#include "Sorvik/App/QtPlatform.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>

#include "Sorvik/Stores/Preferences.hpp"
#include "Sorvik/Support/AnswerWithin.hpp"
#include "Sorvik/Support/Strings.hpp"
#include "SorvikCore/FileSystem.hpp"

namespace sorvik::app {

QString pathText(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

std::filesystem::path pathFromText(const QString& text) {
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

namespace {

/// Qt's chooser as the interface language writes it: its model names folders "Folder" and writes
/// dates in the system's language, whatever the interface speaks.
class ChooserTexts : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != 2 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        // What the model knows already: no file system call.
        const QModelIndex source = mapToSource(index);
        if (index.column() == 2) {
            return files->isDir(source) ? Lq("文件夹") : QIdentityProxyModel::data(index, role);
        }
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    }
};

}  // namespace

std::vector<std::filesystem::path> QtPlatform::choose(const ChooserRequest& request) {
    QWidget* parent = window_ ? window_.data() : QApplication::activeWindow();
    QFileDialog dialog(parent, QString::fromStdString(request.title));
    // The desktop's own chooser where it offers one (an XDG desktop portal, the desktop's platform
    // theme), else Qt's; only Qt's takes several folders at once and shows the message.
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    // Where the last chooser for the same purpose ended, else the home folder; never the process's
    // current folder. A folder is shown chosen in its parent.
    const QString purpose = QString::fromStdString(request.purpose);
    const bool remembered = preferences_ && !purpose.isEmpty();
    const QString last = remembered ? preferences_->chooserFolder(purpose) : QString();
    const ChooserStart start = chooserStart(last, request.kind == ChooserRequest::Kind::folders);
    dialog.setDirectory(start.folder);
    if (!start.selected.isEmpty()) dialog.selectFile(start.selected);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (request.kind == ChooserRequest::Kind::folders) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (request.multiple) {
            for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
            }
        }
    } else {
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!request.message.empty()) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(QString::fromStdString(request.message), &dialog);
            message->setWordWrap(true);
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    dialog.setProxyModel(new ChooserTexts(&dialog));
    // The dates whole, however long the interface language writes them.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        details->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    if (dialog.exec() != QDialog::Accepted) return {};
    std::vector<std::filesystem::path> chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.push_back(pathFromText(file));
    if (!chosen.empty() && remembered) {
        const QString first = dialog.selectedFiles().constFirst();
        preferences_->setChooserFolder(
            purpose, request.kind == ChooserRequest::Kind::folders ? first : QFileInfo(first).absolutePath());
    }
    return chosen;
}

const std::shared_ptr<AnswerMemory>& chooserFolderMemory() {
    static const std::shared_ptr<AnswerMemory> memory = std::make_shared<AnswerMemory>();
    return memory;
}

ChooserStart chooserStart(const QString& last, bool choosingFolders, std::chrono::milliseconds limit,
                          const std::shared_ptr<AnswerMemory>& memory) {
    if (last.isEmpty()) return {QDir::homePath(), {}};
    const std::optional<bool> isFolder =
        answerWithin<bool>([last] { return QFileInfo(last).isDir(); }, limit, memory, last.toStdString());
    if (!isFolder || !*isFolder) return {QDir::homePath(), {}};
    const QFileInfo info(last);
    if (choosingFolders && !info.isRoot()) return {info.absolutePath(), info.fileName()};
    return {last, {}};
}

void QtPlatform::copyText(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

namespace {

/// Opens the item with xdg-open and tells `unopened` when that failed; where no xdg-open is
/// installed, Qt's own services are tried. xdg-open that exits 0 is believed: it may have started
/// a program that then shows nothing, which no one can see from here.
void openWithDesktop(const std::filesystem::path& path, std::function<void()> unopened) {
    const QUrl url = QUrl::fromLocalFile(pathText(path));
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        if (!QDesktopServices::openUrl(url)) unopened();
        return;
    }
    // Not parented: it must not be killed with a window, and it deletes itself once it ended.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // With the descriptor limit the app was started with, not the one it raised for itself.
    process->setChildProcessModifier([] { files::restoreDescriptorLimitForChild(); });
    auto report = std::make_shared<std::function<void()>>(std::move(unopened));
    QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0) (*report)();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        (*report)();
        process->deleteLater();
    });
    process->start();
}

}  // namespace

void QtPlatform::reveal(const std::filesystem::path& path, std::function<void()> unopened) {
    revealOverBus(QDBusConnection::sessionBus(), path, std::move(unopened));
}

void revealOverBus(const QDBusConnection& bus, const std::filesystem::path& path, std::function<void()> unopened,
                   std::chrono::milliseconds limit) {
    // No file manager answers: the folder that holds the item is opened instead.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path;
    auto fallBack = std::make_shared<std::function<void()>>(
        [folder, unopened = std::move(unopened)]() mutable { openWithDesktop(folder, std::move(unopened)); });
    // No session bus at all (a plain X session, a container): nothing to wait for.
    if (!bus.isConnected()) return (*fallBack)();
    const QString uri = QUrl::fromLocalFile(pathText(path)).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    // Asked without waiting: a file manager that is slow to start never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(limit.count())), qApp);
    // Whichever comes first, the answer or the deadline, decides; once.
    const auto settle = [watcher, fallBack](bool failed) {
        if (!*fallBack) return;
        const std::function<void()> next = std::exchange(*fallBack, nullptr);
        watcher->deleteLater();
        if (failed) next();
    };
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [settle](QDBusPendingCallWatcher* w) { settle(w->isError()); });
    // A bus that never delivers even its own timeout's error is not waited on either.
    QTimer::singleShot(limit + std::chrono::seconds(1), watcher, [settle] { settle(true); });
    if (watcher->isFinished()) settle(watcher->isError());
}

void QtPlatform::open(const std::filesystem::path& path, std::function<void()> unopened) {
    openWithDesktop(path, std::move(unopened));
}

bool QtPlatform::hasSystemTray() { return QSystemTrayIcon::isSystemTrayAvailable(); }

UnsavedQuitChoice QtPlatform::askUnsavedQuit(const UnsavedQuitRequest& request) {
    QWidget* parent = window_ ? window_.data() : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(request.title), QString::fromStdString(request.text),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(QString::fromStdString(request.detail));
    QPushButton* retry = box.addButton(QString::fromStdString(request.retry), QMessageBox::AcceptRole);
    QPushButton* quit = box.addButton(QString::fromStdString(request.quitWithoutSaving), QMessageBox::DestructiveRole);
    box.setDefaultButton(retry);
    // Closing the box is no permission to drop the changes: it asks again.
    box.setEscapeButton(retry);
    box.exec();
    return box.clickedButton() == quit ? UnsavedQuitChoice::quitWithoutSaving : UnsavedQuitChoice::retry;
}

Date QtPlatform::now() { return Date::now(); }

}  // namespace sorvik::app
