// A panel in the classic Windows look: an outer and an inner bevel of one
// pixel each, and an optional caption centred in it.
#pragma once

#include <QFrame>
#include <QString>

namespace vuvi::window {

class BevelPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(Bevel bevelOuter READ bevelOuter WRITE setBevelOuter)
  Q_PROPERTY(Bevel bevelInner READ bevelInner WRITE setBevelInner)
  Q_PROPERTY(QString caption READ caption WRITE setCaption)

 public:
  enum Bevel { None, Lowered, Raised };
  Q_ENUM(Bevel)

  explicit BevelPanel(QWidget* parent = nullptr);

  Bevel bevelOuter() const { return outer_; }
  void setBevelOuter(Bevel bevel);
  Bevel bevelInner() const { return inner_; }
  void setBevelInner(Bevel bevel);
  QString caption() const { return caption_; }
  void setCaption(const QString& caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel outer_ = Raised;
  Bevel inner_ = None;
  QString caption_;
};

}  // namespace vuvi::window
