#include "window/bevel_panel.h"

#include <qdrawutil.h>

#include <QPainter>

namespace vuvi::window {

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
  // The bevels are painted here; QFrame's own frame stays off.
  setFrameShape(QFrame::NoFrame);
}

void BevelPanel::setBevelOuter(Bevel bevel) {
  outer_ = bevel;
  update();
}

void BevelPanel::setBevelInner(Bevel bevel) {
  inner_ = bevel;
  update();
}

void BevelPanel::setCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void BevelPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect area = rect();
  for (Bevel bevel : {outer_, inner_}) {
    if (bevel == None) continue;
    // Raised: light top and left edges, dark bottom and right; lowered the other way round.
    qDrawShadePanel(&painter, area, palette(), bevel == Lowered, 1);
    area.adjust(1, 1, -1, -1);
  }
  if (!caption_.isEmpty()) {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignCenter, caption_);
  }
}

}  // namespace vuvi::window
