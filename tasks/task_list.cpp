#include "tasks/task_list.h"

#include <QTreeWidget>

TaskList::TaskList(QTreeWidget* ltvTask, QWidget* owner, QStringList inputExtensions)
    : QObject(ltvTask), ltvTask_(ltvTask), owner_(owner), inputExtensions_(std::move(inputExtensions)) {
    ltvTask_->setColumnCount(4);
    ltvTask_->setHeaderLabels({QStringLiteral("Input File"), QStringLiteral("Length"),
                               QStringLiteral("Size"), QStringLiteral("Status")});
}
int TaskList::count() const { return ltvTask_->topLevelItemCount(); }
void TaskList::ReadTaskRow(int, int, ltvItemData&) const {}
void TaskList::WriteTaskRow(int, int, const ltvItemData&) {}
bool TaskList::IsInputExt(const QString&) const { return false; }
void TaskList::AddTaskFile(const QString&) { emit addAttempted(); }
void TaskList::AddTaskFolder(const QString&) {}
void TaskList::moveUp() {}
void TaskList::moveDown() {}
void TaskList::removeSelected() {}
void TaskList::clear() { ltvTask_->clear(); }
int TaskList::firstSelected() const { return -1; }
void TaskList::resetColumnWidths() {}
TaskList::Batch::Batch(TaskList& list) : list_(list) { ++list_.batchDepth_; }
TaskList::Batch::~Batch() { --list_.batchDepth_; }
