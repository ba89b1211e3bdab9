#include "app/PreviewPage.h"

#include <QFileInfo>

namespace qapp {

TPreviewPage::TPreviewPage(QWidget* parent) : QTextBrowser(parent) {
  setObjectName(QStringLiteral("Preview"));
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
}

void TPreviewPage::ShowFile(const QString& path) {
  const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()); // path may be pending_
  pending_.clear();
  // The same address is not read again by setSource: the file changed under it.
  if (source() == url)
    reload();
  else
    setSource(url);
}

void TPreviewPage::ShowFileWhenVisible(const QString& path) {
  if (isVisible()) {
    ShowFile(path);
    return;
  }
  pending_ = path;
}

void TPreviewPage::showEvent(QShowEvent* e) {
  QTextBrowser::showEvent(e);
  if (!pending_.isEmpty())
    ShowFile(pending_);
}

QVariant TPreviewPage::loadResource(int type, const QUrl& name) {
  // Pictures or style sheets named by the page are read only from the disk.
  const QUrl url = source().resolved(name);
  if (!url.isLocalFile())
    return {};
  return QTextBrowser::loadResource(type, url);
}

} // namespace qapp
