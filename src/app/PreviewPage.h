#pragma once
// The output area's "&Preview" page: the tidied HTML as a QTextBrowser shows it. It reads local
// files only (nothing from the network) and runs no scripts; links are not followed.
#include <QTextBrowser>
#include <QUrl>

namespace qapp {

class TPreviewPage : public QTextBrowser {
  Q_OBJECT
public:
  explicit TPreviewPage(QWidget* parent = nullptr);
  // Shows the file now, read afresh even when it is the one shown.
  void ShowFile(const QString& path);
  // Shows the file the next time the page becomes visible (a long HTML takes a while to lay out,
  // so it waits until someone looks).
  void ShowFileWhenVisible(const QString& path);
  const QString& PendingFile() const { return pending_; }

  QVariant loadResource(int type, const QUrl& name) override;

protected:
  void showEvent(QShowEvent* e) override;

private:
  QString pending_;
};

} // namespace qapp
