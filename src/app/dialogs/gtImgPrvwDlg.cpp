/*
 * Shows a picture in a tool window, stretched to the client area less a border. SetPicture keeps a
 * full-size copy and picks the window size, and every later resize draws a fresh pixmap from that
 * copy, so repeated resizing does not add up scaling losses.
 */
#include "app/dialogs/gtImgPrvwDlg.h"

#include "app/dialogs/gtDlgStrings.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace qapp {

TgtImgPrvwDlg::TgtImgPrvwDlg(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("TgtImgPrvwDlg");
  setWindowTitle(QString::fromLatin1(dlgstr::Preview));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  imgPreview = new QLabel(this);
  imgPreview->setObjectName("imgPreview");
  imgPreview->setAlignment(Qt::AlignCenter);
  // With the Ignored policy and this tiny minimum, the pixmap's own size sets no lower bound, so
  // the window can be made smaller again.
  imgPreview->setMinimumSize(1, 1);
  imgPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  layout->addWidget(imgPreview);
}

void TgtImgPrvwDlg::SetPicture(const QImage& picture) {
  picture_ = picture.copy();
  // A picture larger than the screen is shown smaller, in its proportions: a window reaching past
  // the screen's edge hides its own bottom and cannot be moved back where no window manager runs.
  QSize client = picture_.size();
  const QSize border(2 * kBorder, 2 * kBorder);
  const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
  if (where && !client.isEmpty()) {
    // With 1920 by 1040 available and a 24-pixel title bar, the room is 1910 by 1006; a 3820 by
    // 1006 picture becomes 1910 by 503.
    const QSize room = where->availableGeometry().size() - border -
                       QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    if (room.isValid() && !room.isEmpty() &&
        (client.width() > room.width() || client.height() > room.height()))
      client = client.scaled(room, Qt::KeepAspectRatio);
  }
  resize(client + border);
  // Resizing to the present size sends no resize event, so a new picture of equal size needs this
  // call to appear.
  Rescale();
}

void TgtImgPrvwDlg::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  Rescale();
}

void TgtImgPrvwDlg::Rescale() {
  if (picture_.isNull())
    return;
  const QSize area = size() - QSize(2 * kBorder, 2 * kBorder);
  imgPreview->setPixmap(QPixmap::fromImage(
      picture_.scaled(area.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

} // namespace qapp
