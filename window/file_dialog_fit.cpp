#include "window/file_dialog_fit.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

namespace vuvi::window {

namespace {

// In characters and lines of the dialog's font: room for a long file name
// beside its size, type and date.
constexpr int kWidthChars = 140;
constexpr int kHeightLines = 30;
constexpr double kScreenShare = 0.9;

// The widgets are the dialog's own, found by the names its design gives them.
void FitColumns(QFileDialog& dialog) {
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    for (int column = 1; column < header->count(); ++column) view->resizeColumnToContents(column);
  }
  auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  if (places && splitter && splitter->count() == 2) {
    const int wanted =
        places->sizeHintForColumn(0) + 2 * places->frameWidth() + places->verticalScrollBar()->sizeHint().width();
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    if (splitter->sizes().value(0) < wanted && total > 2 * wanted) splitter->setSizes({wanted, total - wanted});
  }
}

}  // namespace

void FitFileDialog(QFileDialog& dialog) {
  // A platform's native dialog sizes itself; the settings below then find
  // none of Qt's widgets and change nothing.
  const QFontMetrics metrics(dialog.font());
  QSize size(metrics.averageCharWidth() * kWidthChars, metrics.lineSpacing() * kHeightLines);
  const QScreen* screen = dialog.screen();
  if (screen) size = size.boundedTo(screen->availableGeometry().size() * kScreenShare);
  dialog.resize(size.expandedTo(dialog.minimumSizeHint()));

  // The name takes what the other columns leave, and follows the dialog's size.
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  if (auto* model = dialog.findChild<QFileSystemModel*>()) {
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog] { FitColumns(dialog); });
  }
}

}  // namespace vuvi::window
