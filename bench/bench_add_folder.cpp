// Adds every video file of one folder to a task list and reports files per second, the share of
// the time the media library's probe takes, and how long the add holds the window's thread (the
// probes run on a thread of their own). Usage: bench_add_folder <folder>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/message_box.h"
#include "tasks/media_probe.h"
#include "tasks/task_list.h"

namespace {
// No box may wait for a click during a measurement; count them instead.
class CountingBoxes : public MessageBoxSeam {
public:
    int shown = 0;
    QMessageBox::StandardButton show(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                     QMessageBox::StandardButtons) override {
        ++shown;
        return QMessageBox::Yes;
    }
};

const QStringList kInputExtensions{".avi", ".mpg", ".mpeg", ".mp4", ".wmv", ".mov", ".vob", ".asf"};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_add_folder <folder>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    CountingBoxes boxes;
    installMessageBoxSeam(&boxes);

    QWidget window;
    auto* view = new QTreeView(&window);
    view->resize(800, 400);
    TaskList list(view, &window, kInputExtensions);
    window.show();
    const QStringList names = list.listFiles(folder);

    // Warm the file cache, then alternate rounds of the probes alone and of the whole folder add;
    // the medians keep one disturbed round from deciding the figures.
    for (const QString& n : names) ProbeMedia(folder + "/" + n);
    constexpr int kRounds = 5;
    std::vector<double> probeRuns, addRuns, heldRuns;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer probeTimer;
        probeTimer.start();
        for (const QString& n : names) ProbeMedia(folder + "/" + n);
        probeRuns.push_back(probeTimer.nsecsElapsed() / 1e9);

        list.clear();
        QElapsedTimer addTimer;
        addTimer.start();
        list.AddTaskFolder(folder);
        heldRuns.push_back(addTimer.nsecsElapsed() / 1e9);
        // The folder is read off the window's thread, then its rows are probed.
        QEventLoop loop;
        const auto doneYet = [&] {
            if (!list.isAdding() && !list.isProbing()) loop.quit();
        };
        QObject::connect(&list, &TaskList::addingChanged, &loop, doneYet);
        QObject::connect(&list, &TaskList::probingChanged, &loop, doneYet);
        if (list.isAdding() || list.isProbing()) loop.exec();
        addRuns.push_back(addTimer.nsecsElapsed() / 1e9);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double probeSeconds = median(probeRuns);
    const double addSeconds = median(addRuns);

    std::printf("files: %d, rows added: %d, boxes shown: %d, rounds: %d (medians)\n",
                int(names.size()), list.count(), boxes.shown, kRounds);
    std::printf("probe only:      %.3f s (%.1f files/s)\n", probeSeconds,
                names.size() / probeSeconds);
    std::printf("AddTaskFolder:   %.3f s (%.1f files/s) until every row is read\n", addSeconds,
                names.size() / addSeconds);
    std::printf("window held:     %.3f s (the call itself)\n", median(heldRuns));
    std::printf("probe share:     %.0f %%\n", 100.0 * probeSeconds / addSeconds);
    installMessageBoxSeam(nullptr);
    return list.count() == names.size() ? 0 : 1;
}
