#pragma once
// The batch dialog "Exporting Files...": converts every listed file that exists into the format's
// file beside it through the conversion service, showing the file at work and the entries done.
// The run starts on the dialog's first timer tick, inside its own event loop, and the window stays
// responsive: "&Stop" (Esc, Enter, closing the dialog) is seen between files and between the pages
// of a long document. The dialog closes by itself when the run has ended; when a file was not
// converted or HTML Tidy reported trouble, it stays open with the list of them until closed.
#include "convert/Session.h"

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace qapp {

struct TWaitSetup {
  qconv::TConversionSession* session = nullptr; // the window's engines, shared with the Single File tab
  qconv::TConversionContext context;            // the window's setup dialogs and error boxes
  std::vector<std::string> entries;             // the batch list, in list order
};

class TWaitDlg : public QDialog {
  Q_OBJECT
public:
  explicit TWaitDlg(TWaitSetup setup, QWidget* parent = nullptr);
  ~TWaitDlg() override;

  // Set by the caller before showing.
  qconv::TFormat TypeCode = qconv::TFormat::HTML;

  QLabel* CurrentFile = nullptr; // the path being converted
  QLabel* Counter = nullptr;     // "Files Exported:" number
  QPushButton* StopButton = nullptr;
  QListWidget* Report = nullptr; // files not converted, warnings, HTML Tidy's notices
  QTimer Timer;                  // 1 ms, starts the run

  void StopClick();
  void TimerTimer();
  bool Stopped() const { return stop_.load(); }
  bool Running() const { return running_; }
  // How the run went once the dialog has closed; the error that ended it, if any.
  const qconv::TBatchResult& Result() const { return result_; }
  const std::optional<std::string>& Error() const { return error_; }

  void reject() override; // Esc and closing the dialog stop a running batch

signals:
  // The file at work and the counter, as the labels show them.
  void progressed(const QString& path, int count);

private:
  void ExportFiles();
  void Note(const QString& line);
  void Pump();
  void Finish();

  TWaitSetup setup_;
  std::atomic<bool> stop_{false};
  bool running_ = false;
  bool finished_ = false;
  qconv::TBatchResult result_;
  std::optional<std::string> error_;
  QString shownPath_;
};

} // namespace qapp
