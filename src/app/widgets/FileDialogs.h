#pragma once
// The open and save dialogs every file command uses, behind one interface so tests can answer for
// the user. Filters come in the "Description|pattern|Description|pattern" form the commands quote.
#include <QString>
#include <QStringList>
#include <deque>

class QWidget;

namespace qapp {

// The open and save default: "Text Files (*.txt;*.ini;)|*.txt;*.ini;|All Files (*.*)|*.*".
extern const char* const kDefaultFilter;

// "Text Files (*.txt;*.ini;)|*.txt;*.ini;|All Files (*.*)|*.*" to Qt's ";;"-separated form.
QString QtFilter(const QString& filter);

class TFileDialogs {
public:
  virtual ~TFileDialogs() = default;
  // Existing files only; empty when cancelled; with multiple, the names one per line.
  virtual QString OpenFile(QWidget* parent, const QString& initialDir, const QString& filter,
                           bool multiple) = 0;
  // Asks before replacing a file; empty when cancelled.
  virtual QString SaveFile(QWidget* parent, const QString& initialDir, const QString& filter) = 0;
};

class TQtFileDialogs : public TFileDialogs {
public:
  QString OpenFile(QWidget* parent, const QString& initialDir, const QString& filter, bool multiple) override;
  QString SaveFile(QWidget* parent, const QString& initialDir, const QString& filter) override;
};

// Answers with the names the test queued (empty, as a cancel, when none are left) and records the
// filters it was shown.
class TScriptedFileDialogs : public TFileDialogs {
public:
  void Answer(const QString& name) { answers_.push_back(name); }
  const QStringList& Filters() const { return filters_; }
  QString OpenFile(QWidget* parent, const QString& initialDir, const QString& filter, bool multiple) override;
  QString SaveFile(QWidget* parent, const QString& initialDir, const QString& filter) override;

private:
  QString Next(const QString& filter);
  std::deque<QString> answers_;
  QStringList filters_;
};

} // namespace qapp
