#pragma once
// A row of controls that wraps onto further lines when the row is narrower than the controls
// need: a control never forces its window wider than the window is. Controls keep their
// order; on each line, the room left over goes to the controls that can grow horizontally
// (a text field, a find box), shared evenly.
#include <QLayout>
#include <QList>

namespace brevandt {

class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget* parent = nullptr, int spacing = 6);
  ~TFlowLayout() override;

  // Adds a fixed gap before the next control on the same line.
  void addSpacing(int width);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (only measures when `apply` is false); returns the height
  // used.
  int Arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int spacing_;
};

}  // namespace brevandt
