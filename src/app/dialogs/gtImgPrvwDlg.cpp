#include "app/dialogs/gtImgPrvwDlg.h"

#include "app/dialogs/gtDlgStrings.h"

#include <QLabel>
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
  imgPreview->setMinimumSize(1, 1);
  imgPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  layout->addWidget(imgPreview);
}

void TgtImgPrvwDlg::SetPicture(const QImage& picture) {
  picture_ = picture.copy();
  resize(picture_.size() + QSize(2 * kBorder, 2 * kBorder));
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
