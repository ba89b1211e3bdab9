#pragma once
// The picture preview window of the Background page: a sizeable tool window holding the picture,
// stretched, on a window-coloured panel with a 5-pixel border.
#include <QDialog>
#include <QImage>

class QLabel;

namespace qapp {

class TgtImgPrvwDlg : public QDialog {
  Q_OBJECT
public:
  static constexpr int kBorder = 5;
  explicit TgtImgPrvwDlg(QWidget* parent = nullptr);
  // Shows a copy of the picture; the client area becomes the picture plus twice the border, the
  // picture made smaller in its proportions when that would not fit on the screen.
  void SetPicture(const QImage& picture);
  QLabel* imgPreview;

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void Rescale();
  QImage picture_;
};

} // namespace qapp
